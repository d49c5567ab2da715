// zthost-av.so as the program reaches it: video output, and the songs that
// neither our WAV reader nor libsndfile takes.
#include "zthost/modules/module_interface.h"
#include "zthost/services/host_error.h"

namespace zthost {
namespace {

const AvModule* Av(std::string& why) {
  auto entry = reinterpret_cast<AvModuleEntry>(OptionalModuleEntry(kAvModuleFile, kAvModuleEntry, why));
  if (entry == nullptr) return nullptr;
  const AvModule* table = entry(kModuleInterface, &TheProgramServices());
  if (table == nullptr) why = std::string(kAvModuleFile) + " comes from another build of zthost";
  return table;
}

}  // namespace

bool VideoOutputAvailable() { return true; }

std::unique_ptr<VideoSink> MakeVideoWriter(const VideoRequest& request) {
  std::string why;
  const AvModule* av = Av(why);
  if (av == nullptr)
    throw HostError("cannot write " + Quoted(request.path) + ": video needs " + kAvModuleFile + " (" + why +
                    ")");
  return av->makeVideoWriter(request);
}

std::unique_ptr<AudioSource> OpenAvAudioFile(const std::string& path, std::string& why) {
  const AvModule* av = Av(why);
  return av != nullptr ? av->openFile(path) : nullptr;
}

}  // namespace zthost
