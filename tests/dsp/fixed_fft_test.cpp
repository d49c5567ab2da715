#include "dsp/fixed_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zt {
namespace {

using Complex = std::complex<double>;
const double kPi = std::acos(-1.0);

struct Signal {
  std::vector<int32_t> re, im;
  explicit Signal(int n) : re(n, 0), im(n, 0) {}
};

TEST(FixedFFT, SinglePointIsUnchanged) {
  int32_t re[1] = {12345}, im[1] = {-678};
  EXPECT_EQ(FixedFFT(re, im, 0, 0), 0);
  EXPECT_EQ(re[0], 12345);
  EXPECT_EQ(im[0], -678);
}

TEST(FixedFFT, SizesAbove1024AreRefusedUntouched) {
  for (const int32_t log2Size : {11, 12, 31, 1000, -1, -32}) {
    SCOPED_TRACE(log2Size);
    // More than 2048 elements would be read if the size were taken.
    std::vector<int32_t> re(4096, 0x55555555), im(4096, 0x55555555);
    EXPECT_EQ(FixedFFT(re.data(), im.data(), log2Size, 0), -1);
    EXPECT_TRUE(std::all_of(re.begin(), re.end(), [](int32_t v) { return v == 0x55555555; }));
    EXPECT_TRUE(std::all_of(im.begin(), im.end(), [](int32_t v) { return v == 0x55555555; }));
  }
}

TEST(FixedFFT, Transforms1024Points) {
  Signal s(1024);
  s.re[0] = 32767;
  EXPECT_EQ(FixedFFT(s.re.data(), s.im.data(), 10, 0), 0);
  // An impulse spreads evenly: 32767 halved ten times, each halving flooring.
  EXPECT_TRUE(std::all_of(s.re.begin(), s.re.end(), [](int32_t v) { return v == 31; }));
  EXPECT_TRUE(std::all_of(s.im.begin(), s.im.end(), [](int32_t v) { return v == 0; }));
}

// Hand-worked small cases: the expected values follow the algorithm step by step.
TEST(FixedFFT, SmallTransforms) {
  static const struct {
    const char* name;
    int32_t log2Size;
    std::vector<int32_t> re, im, wantRe, wantIm;
  } cases[] = {
      // a>>1 = 50, (50*16383)>>15 = 24: 50 + 24 and 50 - 24.
      {"two points", 1, {100, 50}, {0, 0}, {74, 26}, {0, 0}},
      // The negative imaginary part at index 1 marks the forward direction.
      {"four points, impulse at 1", 2, {0, 1000, 0, 0}, {0, 0, 0, 0}, {249, 0, -249, 0}, {0, -250, 0, 250}},
      {"four points, impulse at 0", 2, {1000, 0, 0, 0}, {0, 0, 0, 0}, {250, 250, 250, 250}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int32_t direction : {0, 1, -1}) {  // never read
      auto re = c.re, im = c.im;
      EXPECT_EQ(FixedFFT(re.data(), im.data(), c.log2Size, direction), 0);
      EXPECT_EQ(re, c.wantRe);
      EXPECT_EQ(im, c.wantIm);
    }
  }
}

TEST(FixedFFT, Impulses64) {
  static const struct { int32_t value, want; } cases[] = {{32767, 511}, {-32768, -512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Signal s(64);
    s.re[0] = c.value;
    ASSERT_EQ(FixedFFT(s.re.data(), s.im.data(), 6, 0), 0);
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(s.re[k], c.want) << "bin " << k;
      EXPECT_EQ(s.im[k], 0) << "bin " << k;
    }
  }
}

TEST(FixedFFT, FullScaleConstant64) {
  Signal s(64);
  std::fill(s.re.begin(), s.re.end(), 32767);
  ASSERT_EQ(FixedFFT(s.re.data(), s.im.data(), 6, 0), 0);
  EXPECT_EQ(s.re[0], 32755);
  for (int k = 1; k < 64; ++k) {
    EXPECT_LE(std::abs(s.re[k]), 4) << "bin " << k;
    EXPECT_LE(std::abs(s.im[k]), 4) << "bin " << k;
  }
  EXPECT_EQ(s.im[0], 0);
}

TEST(FixedFFT, FullScaleSineAtBin4) {
  Signal s(64);
  for (int j = 0; j < 64; ++j) s.re[j] = static_cast<int32_t>(32767.0 * std::sin(2.0 * kPi * 4 * j / 64));
  ASSERT_EQ(FixedFFT(s.re.data(), s.im.data(), 6, 0), 0);
  EXPECT_EQ(s.re[4], -2);
  EXPECT_EQ(s.im[4], -16383);
  EXPECT_EQ(s.re[60], -1);
  EXPECT_EQ(s.im[60], 16383);
  for (int k = 0; k < 64; ++k) {
    if (k == 4 || k == 60) continue;
    EXPECT_LE(std::abs(s.re[k]), 100) << "bin " << k;
    EXPECT_LE(std::abs(s.im[k]), 100) << "bin " << k;
  }
}

// How far the transform of n = 2^passes points may lie from the exact DFT / n,
// as a complex magnitude, for inputs of complex magnitude at most `peak`.
//
// Every pass computes a' = a/2 + W~ b and b' = a/2 - W~ b where the ideal is
// W/2 = e^(-i*theta)/2. Against the ideal, one pass adds to an element:
// - truncation: a>>1 floors each component (-1/2..0); tr floors two products
//   and subtracts (-1..+1); ti floors two and adds (-2..0). Per output the
//   components err by less than 1.5 and 2.5: |r| < sqrt(1.5^2 + 2.5^2).
// - twiddle quantisation: C = trunc(32767 cos)>>1 differs from 32768*cos/2 by
//   at most |cos| (32767 for 32768) + 1 (truncation) + 1/2*2 (the halving
//   floors), i.e. 3 units of 1/65536 per component: |W~ - W/2| <= 3*sqrt(2)/65536,
//   times |b| <= peak (no pass lets magnitudes grow; the errors add a few units).
// - the errors already present: (e_a + W e_b)/2 keeps their bound, times
//   (1 + the twiddle error), which over 10 passes is below 1.001.
// So after P passes the error is at most P * (|r| + |dW| * (peak + E)) * 1.001.
double ErrorBound(int passes, double peak) {
  const double truncation = std::sqrt(1.5 * 1.5 + 2.5 * 2.5);
  const double twiddle = 3.0 * std::sqrt(2.0) / 65536.0;
  const double growth = std::pow(1.0 + twiddle, passes);
  const double slack = 100.0;  // E itself, far above any bound computed here
  return passes * (truncation + twiddle * (peak + slack)) * growth;
}

std::vector<Complex> ExactDft(const Signal& s) {
  const int n = static_cast<int>(s.re.size());
  std::vector<Complex> root(n), out(n);
  for (int m = 0; m < n; ++m) root[m] = std::polar(1.0, -2.0 * kPi * m / n);
  for (int k = 0; k < n; ++k) {
    Complex sum = 0;
    for (int j = 0; j < n; ++j) sum += Complex(s.re[j], s.im[j]) * root[(static_cast<int64_t>(j) * k) % n];
    out[k] = sum / static_cast<double>(n);
  }
  return out;
}

TEST(FixedFFT, MatchesTheExactDftWithinTheTruncationBound) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int32_t> sample(-32768, 32767);
  for (int log2Size = 0; log2Size <= 10; ++log2Size) {
    const int n = 1 << log2Size;
    const int trials = log2Size <= 6 ? 40 : 8;
    for (int trial = 0; trial < trials; ++trial) {
      const bool real = trial % 2 == 0;  // the analyzer's case, and the general one
      SCOPED_TRACE("n = " + std::to_string(n) + (real ? ", real" : ", complex") + ", trial " +
                   std::to_string(trial));
      Signal s(n);
      double peak = 0;
      for (int j = 0; j < n; ++j) {
        s.re[j] = sample(rng);
        s.im[j] = real ? 0 : sample(rng);
        peak = std::max(peak, std::abs(Complex(s.re[j], s.im[j])));
      }
      const std::vector<Complex> exact = ExactDft(s);
      ASSERT_EQ(FixedFFT(s.re.data(), s.im.data(), log2Size, 0), 0);
      const double bound = ErrorBound(log2Size, peak);
      double worst = 0;
      int worstBin = 0;
      for (int k = 0; k < n; ++k) {
        const double error = std::abs(Complex(s.re[k], s.im[k]) - exact[k]);
        if (error > worst) worst = error, worstBin = k;
      }
      EXPECT_LE(worst, bound) << "bin " << worstBin << ": " << s.re[worstBin] << "," << s.im[worstBin]
                              << " against " << exact[worstBin];
    }
  }
}

// Random inputs spread their energy, so a single wrong twiddle shows only as a
// unit or two. A full-scale complex tone at bin k puts the whole magnitude on
// the butterfly i = k mod half of every pass, so sweeping k over all bins puts
// every twiddle of every pass under full load: one table step off (pi/512)
// errs by about 32767 * pi/1024 = 100 units. The ideal result is 32767 at bin
// k and 0 elsewhere; the samples' own truncation (under 1 per component) adds
// at most sqrt(2) to the bound.
TEST(FixedFFT, FullScaleTonesLoadEveryTwiddle) {
  for (int log2Size = 1; log2Size <= 10; ++log2Size) {
    const int n = 1 << log2Size;
    const double bound = ErrorBound(log2Size, 32767.0 * std::sqrt(2.0)) + std::sqrt(2.0);
    std::vector<double> cosine(n), sine(n);
    for (int m = 0; m < n; ++m)
      cosine[m] = std::cos(2.0 * kPi * m / n), sine[m] = std::sin(2.0 * kPi * m / n);
    for (int k = 0; k < n; ++k) {
      Signal s(n);
      for (int j = 0; j < n; ++j) {
        const int m = static_cast<int>((static_cast<int64_t>(j) * k) % n);
        s.re[j] = static_cast<int32_t>(32767.0 * cosine[m]);
        s.im[j] = static_cast<int32_t>(32767.0 * sine[m]);
      }
      ASSERT_EQ(FixedFFT(s.re.data(), s.im.data(), log2Size, 0), 0);
      for (int bin = 0; bin < n; ++bin) {
        const double error = std::abs(Complex(s.re[bin], s.im[bin]) - Complex(bin == k ? 32767.0 : 0.0, 0.0));
        if (error > bound) {
          FAIL() << "n = " << n << ", tone at " << k << ": bin " << bin << " = " << s.re[bin] << ","
                 << s.im[bin] << ", off by " << error << " > " << bound;
        }
      }
    }
  }
}

// Independent of any reference DFT: for a real input, bins k and n - k are
// conjugates but for truncation, so each lies within the bound of the same
// exact value and they differ by at most twice the bound.
TEST(FixedFFT, RealInputGivesConjugateSymmetricBins) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> sample(-32768, 32767);
  for (int log2Size = 1; log2Size <= 10; ++log2Size) {
    const int n = 1 << log2Size;
    SCOPED_TRACE("n = " + std::to_string(n));
    Signal s(n);
    for (auto& x : s.re) x = sample(rng);
    ASSERT_EQ(FixedFFT(s.re.data(), s.im.data(), log2Size, 0), 0);
    const double tolerance = 2 * ErrorBound(log2Size, 32768.0);
    EXPECT_EQ(s.im[0], 0);  // bin 0 and the middle bin are formed with zero twiddle sine
    EXPECT_EQ(s.im[n / 2], 0);
    for (int k = 1; k < n; ++k) {
      const double asymmetry = std::abs(Complex(s.re[k], s.im[k]) - Complex(s.re[n - k], -s.im[n - k]));
      EXPECT_LE(asymmetry, tolerance) << "bins " << k << " and " << n - k;
    }
  }
}

}  // namespace
}  // namespace zt
