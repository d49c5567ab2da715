// zthost: the command line. Parses it with CLI11 and hands over to the
// command; every failure ends as one "zthost: ..." line on standard error.
// Exit status: 0 done, 1 the work failed, 2 the command line was wrong.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32.h"
#include "zthost/check/check_command.h"
#include "zthost/commands.h"
#include "zthost/option_values.h"
#include "zthost/output/frame_sink.h"
#include "zthost/output/video_writer.h"
#include "zthost/services/host_error.h"

namespace {

using namespace zthost;

// Builds the parser, checks what it read and calls the command's Run function, whose result
// becomes the exit status. CLI11 fills option structs and a few raw strings that are locals of
// Run; the Apply and Check helpers then turn the strings into settings and refuse combinations the
// parser does not know about, before any command starts. Status 2 is reached in two ways: a CLI11
// parse error is reported inside Run, while a UsageError travels up to main. The other exceptions
// main catches end as status 1.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

#if defined(_WIN32)
// play draws in a window there, whose first size is the user's to choose.
constexpr bool kPlayInWindow = true;
#else
// Besides choosing the help text, this decides whether play has a --size option at all.
constexpr bool kPlayInWindow = false;
#endif

// Options that render, play and info share.
struct SharedText {
  // The texts as typed; empty means the option was not given, and ApplyLook then leaves the
  // default in place.
  std::string size, rate, colors;
};

// A count on the command line, read as people write one: CLI11 alone would
// read "010" as octal, "0x10" as hexadecimal and take a blank before the
// digits. The text is handed on in plain decimal for CLI11 to convert.
CLI::Validator Count(uint32_t low, uint32_t high) {
  // CLI11 takes a returned text as the error message and an empty one as success. The limits are
  // captured by value because the validator runs during app.parse, long after this function has
  // returned.
  return CLI::Validator(
      [low, high](std::string& text) {
        uint32_t value = 0;
        if (!ParseCount(text, low, high, value)) return CountExpected(text, low, high);
        // Rewriting the argument works because the callers attach this with transform, which hands
        // the changed text on. Plain decimal carries no leading zero or prefix that could select
        // another base.
        text = std::to_string(value);
        return std::string();
      },
      "", "count");
}

// The Add functions bind options to the caller's fields by reference, and CLI11 writes to them
// during app.parse. Whatever is passed in must therefore outlive the parse.
void AddPluginOptions(CLI::App* command, PluginOptions& plugin) {
  command->add_option("--plugin", plugin.pluginPath, "the plug-in file (default: the one beside zthost)")
      ->type_name("PATH");
  command->add_option("--debug", plugin.debugLog, "write a line per call on the plug-in to FILE")
      ->type_name("FILE");
}

void AddLookOptions(CLI::App* command, SharedText& text, bool withSize) {
  // Without withSize the command does not know --size, so typing it is a parse error and text.size
  // stays empty.
  if (withSize) command->add_option("--size", text.size, "frame size (default 320x120)")->type_name("WxH");
  command
      ->add_option("--rate", text.rate, "passed to SetUpdateRate (default: the plug-in's own 20 per second)")
      ->type_name("POS,MIN,MAX");
  command->add_option("--colors", text.colors, "zone colours as #RRGGBB (default: the plug-in's own green)")
      ->type_name("TOP,MID,BOTTOM");
}

void AddInputOptions(CLI::App* command, InputSpec& input, const char* inputHelp) {
  command->add_option("INPUT", input.path, inputHelp)->type_name("");
  command->add_option("--channels", input.rawChannels, "channels of raw input on standard input (default 2)")
      ->transform(Count(1, kMaxChannels))
      ->type_name("N");
  command->add_option("--sample-rate", input.rawSampleRate, "sample rate of raw input (default 44100)")
      ->transform(Count(1, kMaxSampleRate))
      ->type_name("HZ");
}

// "2500000", "2500k", "2.5M": bits per second, as ffmpeg's -b takes them.
int64_t ParseBitrate(const std::string& text) {
  // strtod leaves end at the first character it did not use, so the suffix is looked for there and
  // stepped over. For "2.5M" the value is 2.5 and end is at "M"; the scale becomes 1e6, end moves
  // to the terminator and bits is 2500000.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  double scale = 1;
  if (end != nullptr && (*end == 'k' || *end == 'K'))
    scale = 1e3, ++end;
  else if (end != nullptr && (*end == 'm' || *end == 'M'))
    scale = 1e6, ++end;
  const double bits = value * scale;
  // Anything left after the suffix is refused, such as the "b" of "800kb". The first character
  // must be a digit because strtod would also take leading blanks, a sign, "inf" or "nan". The
  // lower limit is written as a negated >= so that a NaN would fail it too, and the upper limit
  // keeps the cast to int64_t in range.
  if (text.empty() || end == nullptr || *end != '\0' || !(bits >= 1000) || bits > 1e10 ||
      !std::isdigit(static_cast<unsigned char>(text[0])))
    throw UsageError("--bitrate: expected bits per second from 1000 to 10G, as 800000, 800k or 2.5M, not '" +
                     text + "'");
  // The cast drops a fraction: "1000.5" gives 1000.
  return static_cast<int64_t>(bits);
}

// The video options belong to a video --out, and say one thing each.
void CheckVideoOptions(const CLI::App* command, RenderOptions& render, const std::string& bitrate) {
  // An option counts as given when its field differs from its unset state. Quality is tested with
  // >= 0 because 0 is a value the user may ask for, so its unset state has to be negative.
  const bool asked = !render.video.codec.empty() || render.video.quality >= 0 || !bitrate.empty() ||
                     render.video.fps > 0 || render.video.lossless;
  if (asked && OutputKindOf(render.outPath) != OutputKind::kVideo)
    throw UsageError(
        "--codec, --quality, --bitrate, --fps and --lossless need --out FILE.mp4, .mkv or .webm");
  // This has to come before the two exclusion checks, which read the parsed number. ParseBitrate
  // returns at least 1000 or throws, so a bitrate above 0 there means that --bitrate was given.
  if (!bitrate.empty()) render.video.bitrate = ParseBitrate(bitrate);
  if (render.video.quality >= 0 && render.video.bitrate > 0)
    throw UsageError("--quality and --bitrate exclude each other: choose one");
  // --codec and --fps are not refused here and may accompany --lossless.
  if (render.video.lossless && (render.video.quality >= 0 || render.video.bitrate > 0))
    throw UsageError("--lossless takes neither --quality nor --bitrate");
  (void)command;
}

// Runs after the parse and overwrites only what was given; the other settings keep the values they
// were constructed with.
void ApplyLook(const SharedText& text, AnalyzerSettings& settings) {
  if (!text.size.empty()) ParseSize("--size", text.size, settings.width, settings.height);
  if (!text.rate.empty()) settings.rate = ParseRate("--rate", text.rate);
  if (!text.colors.empty()) settings.colors = ParseColors("--colors", text.colors);
}

void CheckRawOptions(const CLI::App* command, const InputSpec& input) {
  // The test asks whether the option was typed, not what its value is, so "--channels 2" is
  // refused for a file even though 2 is the default. An empty path, meaning the demo signal or a
  // capture, is refused in the same way.
  if (input.path != "-" && (command->count("--channels") > 0 || command->count("--sample-rate") > 0))
    throw UsageError("--channels and --sample-rate describe raw input on standard input ('-') only");
}

void CheckCaptureOptions(const CLI::App* command, InputSpec& input) {
  // Capture is recognised by the option's presence, because play accepts --capture without a
  // source and the source text is then empty. Run calls this before it reads input.capture.
  input.capture = command->count("--capture") > 0;
  if (input.capture && !input.path.empty())
    throw UsageError("--capture and INPUT " + Quoted(input.path) + " exclude each other: choose one");
}

// Throws UsageError for a wrong command line, except for what CLI11 itself finds, which is printed
// here and returned as a status. Exceptions from the commands pass through to main.
int Run(int argc, char** argv) {
  CLI::App app(
      "zthost: the host program of the ztgraph plug-in. It loads the plug-in as a media player\n"
      "does and draws audio through it: into an animated GIF, PNG or raw frames, or live in\n"
      "the terminal; or checks that a visual plug-in is fit for a host.",
      "zthost");
  // Exactly one command must be given. The end of this function relies on it when it takes info as
  // the only command left.
  app.require_subcommand(1);
  // ZTHOST_VERSION is the project's version, handed over by the build.
  app.set_version_flag("--version", "zthost " ZTHOST_VERSION, "print zthost's version and exit");
  if (GifOutputAvailable()) {
    app.footer(
        "Examples:\n"
        "  zthost render                          the demo signal to graph-analyzer.gif\n"
        "  zthost render song.flac --out song.gif --size 640x240\n"
        "  zthost render song.m4a --out song.mp4 --size 1280x480   a video with the sound\n"
        "  zthost render song.wav --frames frames --raw frames.rgb\n"
        "  zthost play song.ogg                   keys: f freeze, r reset and freeze, u unfreeze,\n"
        "                                         space pause, q quit\n"
        "  zthost play --capture                  what the desktop is playing (its output's monitor)\n"
        "  zthost render --capture alsa_input.usb-mic --seconds 5 --frames mic\n"
        "  ffmpeg -i song.mp3 -f s16le -ac 2 -ar 44100 - | zthost play --channels 2 --sample-rate 44100 -\n"
        "  zthost info --channels 1 --sample-rate 22050\n"
        "  zthost info song.opus                  what the plug-in makes of a song's format\n");
  } else {
    app.footer(
        "Examples:\n"
        "  zthost render --frames frames          the demo signal as frames\\frame-00001.png, ...\n"
        "  zthost render song.wav --raw frames.rgb --size 640x240\n"
        "  zthost play song.wav                   in a window; keys: f, r, u, space pause, q quit\n"
        "  zthost info\n"
        "\n"
        "This Windows build reads WAV files only and writes PNG and raw frames but no GIF.\n");
  }

  // The options structs and texts of all four commands exist side by side, though only one
  // command's are used. They are declared in this scope so that the references CLI11 holds stay
  // valid through the parse and the checks after it.
  RenderOptions render;
  SharedText renderText;
  CLI::App* renderCommand =
      app.add_subcommand("render", "render every frame of INPUT (default: the demo signal)");
  AddInputOptions(renderCommand, render.input, "audio file, or - for raw s16le on standard input");
  renderCommand
      ->add_option(
          "--out", render.outPath,
          VideoOutputAvailable()
              ? "animated .gif (the default output: graph-analyzer.gif), or a video with the sound: .mp4 "
                "(H.264, AAC), .mkv (H.264, FLAC), .webm (VP9, Opus)"
              : "animated GIF (the default output: graph-analyzer.gif)")
      ->type_name("FILE");
  // Kept as text because of the k and M suffixes; CheckVideoOptions converts it after the parse.
  std::string bitrateText;
  renderCommand
      ->add_option("--codec", render.video.codec,
                   "video encoder of libavcodec, e.g. libx264, libvpx-vp9, "
                   "libsvtav1, libaom-av1, ffv1 (default: by the container)")
      ->type_name("NAME");
  // The range keeps a typed value from being negative, which CheckVideoOptions reads as not given.
  renderCommand
      ->add_option("--quality", render.video.quality,
                   "constant quality, the encoder's CRF: lower is better (default 20 for H.264, 32 for VP9)")
      ->check(CLI::Range(0, 255))
      ->type_name("N");
  renderCommand
      ->add_option("--bitrate", bitrateText, "video bits per second instead of --quality, e.g. 800k, 2M")
      ->type_name("RATE");
  renderCommand
      ->add_option("--fps", render.video.fps,
                   "video frames per second (default: the plug-in's update rate; frames repeat above it)")
      ->check(CLI::Range(1.0, 240.0))
      ->type_name("N");
  renderCommand->add_flag(
      "--lossless", render.video.lossless,
      "exact frames: libx264rgb at quantiser 0 in .mp4, FFV1 in .mkv, lossless VP9 in .webm");
  renderCommand->add_option("--frames", render.framesDir, "numbered PNG files frame-00001.png, ... in DIR")
      ->type_name("DIR");
  renderCommand
      ->add_option("--raw", render.rawPath, "raw RGB24 frames back to back, top row first; - for stdout")
      ->type_name("FILE");
  renderCommand
      ->add_option("--capture", render.input.captureSource, "a sound-server source to capture instead")
      ->type_name("SOURCE");
  renderCommand
      ->add_option("--seconds", render.seconds, "at most N seconds of the input (needed with --capture)")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  renderCommand->add_flag(
      "--stats", render.stats,
      "report frames, CPU time and the microseconds per frame of input, Draw, read-back and "
      "output on standard error");
  AddLookOptions(renderCommand, renderText, true);
  AddPluginOptions(renderCommand, render.plugin);

  PlayOptions play;
  SharedText playText;
  // A flag can only turn its variable on, so the negative is collected here and inverted into
  // play.sound after the parse.
  bool noSound = false;
  CLI::App* playCommand = app.add_subcommand(
      "play",
      kPlayInWindow
          ? "play INPUT and draw it live in a window, in step with its sound; keys: space pause,\n"
            "f freeze, r reset and freeze, u unfreeze, q quit"
          : "play INPUT and draw it live in the terminal, in step with its sound; keys: space pause,\n"
            "f freeze, r reset and freeze, u unfreeze, q quit");
  AddInputOptions(playCommand, play.input,
                  "audio file, or - for raw s16le on standard input (default: demo)");
  playCommand->add_flag("--no-sound", noSound, "play silently, paced by the clock");
  // The source is optional here, unlike in render, where --capture needs a value.
  playCommand
      ->add_option("--capture", play.input.captureSource,
                   "draw a sound-server source live (default: the monitor of the default output)")
      ->expected(0, 1)
      ->type_name("[SOURCE]");
  AddLookOptions(playCommand, playText, kPlayInWindow);
  // Zero means never for this option and the next, and PositiveNumber keeps it from being typed,
  // so a given value is always a real update number.
  playCommand
      ->add_option("--stop-at-update", play.stopAtUpdate,
                   "freeze on update N's frame, sound stopped, until quit")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  playCommand->add_option("--exit-after-update", play.exitAfterUpdate, "end once update N is shown")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  AddPluginOptions(playCommand, play.plugin);

  InfoOptions info;
  SharedText infoText;
  CLI::App* infoCommand =
      app.add_subcommand("info", "the plug-in's name, menu text, update period and bytes per update");
  // Declared directly rather than through AddInputOptions, since info reads no raw input and has
  // its own limits for the format numbers.
  infoCommand->add_option("INPUT", info.input.path, "an audio file: the format asked about is its own")
      ->type_name("");
  infoCommand->add_option("--channels", info.channels, "channels of the format asked about (default 2)")
      ->transform(Count(1, 65535))
      ->type_name("N");
  infoCommand->add_option("--sample-rate", info.sampleRate, "sample rate (default 44100)")
      ->transform(Count(1, kMaxSampleRate))
      ->type_name("HZ");
  infoCommand->add_option("--bits", info.bitsPerSample, "bits per sample (default 16)")
      ->transform(Count(1, 65535))
      ->type_name("N");
  AddLookOptions(infoCommand, infoText, false);
  AddPluginOptions(infoCommand, info.plugin);

  CheckOptions check;
  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "check that PLUGIN is fit for a host: each check in a process of its own, a table of results;\n"
      "exit status 0 when all pass, 1 on any finding");
  checkCommand->add_option("PLUGIN", check.pluginPath, "the plug-in file")->required()->type_name("");
  checkCommand->add_flag("--quick", check.quick, "fewer cycles and sizes: a few seconds in all");
  checkCommand->add_option("--json", check.jsonPath, "also write the results as JSON to FILE")
      ->type_name("FILE");
  // The whole 32-bit range is allowed, 0 included, so no value is left over to mean "not given";
  // seedGiven records that separately.
  checkCommand
      ->add_option("--seed", check.seed, "seed of the random parts, to replay a run (default: new each run)")
      ->transform(Count(0, 0xFFFFFFFFu))
      ->type_name("N");
  checkCommand->add_option("--only", check.only, "run only the check of this name")->type_name("NAME");
  checkCommand
      ->add_option("--time-limit", check.timeLimitSeconds,
                   "seconds each check may take (default 20, full run 120)")
      ->check(CLI::PositiveNumber)
      ->type_name("S");

  // CLI11 would take an unknown command for a stray argument, or ask only
  // for "a subcommand"; say what the commands are.
  if (argc < 2)
    throw UsageError("a command is needed: render, play, info or check (zthost --help tells more)");
  // Reading argv[1] relies on the argc test above. An argument starting with '-' is let through so
  // that --help and --version reach CLI11, while an empty one has '\0' as its first character and
  // is refused as unknown.
  const std::string command = argv[1];
  if (command != "render" && command != "play" && command != "info" && command != "check" &&
      command[0] != '-')
    throw UsageError("unknown command '" + command + "': the commands are render, play, info and check");

  // CLI11 also reports --help and --version by throwing, with exit code 0, and app.exit then
  // prints the text. Real errors are printed here instead, to get the "zthost: " form. The handler
  // has to be inside Run because it needs app, and because main would catch a ParseError as a
  // plain std::exception and return status 1 instead of 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "zthost: %s\n", e.what());
    return kExitUsage;
  }

  if (renderCommand->parsed()) {
    ApplyLook(renderText, render.analyzer);
    CheckRawOptions(renderCommand, render.input);
    CheckCaptureOptions(renderCommand, render.input);
    // PositiveNumber lets no zero or negative value through, so seconds at or below 0 means that
    // --seconds was not given. CheckCaptureOptions must already have set input.capture.
    if (render.input.capture && render.seconds <= 0)
      throw UsageError("--capture needs --seconds N: a capture has no end of its own");
    CheckVideoOptions(renderCommand, render, bitrateText);
    return RunRender(render);
  }
  if (playCommand->parsed()) {
    ApplyLook(playText, play.analyzer);
    CheckRawOptions(playCommand, play.input);
    CheckCaptureOptions(playCommand, play.input);
    play.sound = !noSound;
    return RunPlay(play);
  }
  if (checkCommand->parsed()) {
    // Counted rather than compared with a default, so that "--seed 0" replays seed 0.
    check.seedGiven = checkCommand->count("--seed") > 0;
    return RunCheck(check);
  }
  // Only info can remain here, as the other three commands have returned.
  ApplyLook(infoText, info.analyzer);
  // As in CheckRawOptions, typing the option is what counts, so even a value that matches the
  // file's format is refused.
  if (!info.input.path.empty() &&
      (infoCommand->count("--channels") > 0 || infoCommand->count("--sample-rate") > 0 ||
       infoCommand->count("--bits") > 0))
    throw UsageError("INPUT " + Quoted(info.input.path) +
                     " has its own format: leave out --channels, --sample-rate and --bits");
  return RunInfo(info);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // A plug-in that fails to load must not raise the system's error box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
#endif
  // Handled before Run, which would treat the argument as part of an ordinary command line. Only
  // an exact match in first place counts. The call stands outside the try block, so the handlers
  // below do not see what it throws.
  if (argc > 1 && std::strcmp(argv[1], kCheckChildArgument) == 0) return RunCheckChild(argc, argv);
  // The order of the handlers matters: UsageError comes first to get its own status, and bad_alloc
  // comes before std::exception, its base, to get a plain message. The handlers that do not return
  // fall through to kExitFailure.
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zthost: %s\n", e.what());
    return kExitUsage;
  } catch (const HostError& e) {
    std::fprintf(stderr, "zthost: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zthost: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zthost: %s\n", e.what());
  }
  return kExitFailure;
}
