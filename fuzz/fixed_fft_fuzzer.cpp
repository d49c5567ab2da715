// FixedFFT against a double-precision transform, and its batched forms
// against it bit for bit.
//
// Input: a mode byte, a size byte, then the samples.
// - Samples of 16 bits (real, as the analyzer passes them, or complex): every
//   bin must lie within the error bound that the transform's own tests derive
//   (tests/dsp/fixed_fft_test.cpp, ErrorBound) of the exact DFT divided by n;
//   for a real input bins 0 and n/2 keep an imaginary part of 0.
// - Any 32-bit values: no bound is promised, but the transform must stay
//   defined (UBSan) and the batched 64-point forms must give exactly what the
//   scalar one gives, on every instruction-set path.
// - Sizes beyond 1024 points (or negative): -1 and the arrays untouched.
// The arrays are heap blocks of exactly n elements, so a stray access is an
// ASan report.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/fft_batch.h"
#include "dsp/fixed_fft.h"
#include "fuzz/fuzz_input.h"

namespace {

using Complex = std::complex<double>;
using zt_fuzz::FuzzInput;

const double kPi = std::acos(-1.0);

// The bound of tests/dsp (derived there): after P passes the error is at most
// P * (truncation + twiddle * (peak + slack)) * growth, as a complex magnitude.
double ErrorBound(int passes, double peak) {
  const double truncation = std::sqrt(1.5 * 1.5 + 2.5 * 2.5);
  const double twiddle = 3.0 * std::sqrt(2.0) / 65536.0;
  const double growth = std::pow(1.0 + twiddle, passes);
  const double slack = 100.0;
  return passes * (truncation + twiddle * (peak + slack)) * growth;
}

// The exact forward DFT divided by n, by a recursive radix-2 transform in
// double precision (errors around 1e-10 of the values: far below the bound).
void ExactDft(std::vector<Complex>& x) {
  const size_t n = x.size();
  if (n == 1) return;
  std::vector<Complex> even(n / 2), odd(n / 2);
  for (size_t i = 0; i < n / 2; ++i) even[i] = x[2 * i], odd[i] = x[2 * i + 1];
  ExactDft(even);
  ExactDft(odd);
  for (size_t k = 0; k < n / 2; ++k) {
    const Complex t = std::polar(1.0, -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n)) * odd[k];
    // Each half is already divided by n/2; halving makes it n.
    x[k] = (even[k] + t) / 2.0;
    x[k + n / 2] = (even[k] - t) / 2.0;
  }
}

const zt::SimdPath kPaths[] = {zt::SimdPath::Portable, zt::SimdPath::SSE2, zt::SimdPath::SSE41,
                               zt::SimdPath::AVX2};

void CheckBatch(FuzzInput& in, bool wide) {
  const int count = static_cast<int>(in.Below(10));
  const size_t elements = static_cast<size_t>(count) * 64;
  std::vector<int32_t> re(elements), im(elements);
  for (size_t i = 0; i < elements; ++i) {
    re[i] = wide ? in.I32() : static_cast<int16_t>(in.U16());
    im[i] = wide ? in.I32() : (in.Flag() ? static_cast<int16_t>(in.U16()) : 0);
  }
  std::vector<int32_t> wantRe = re, wantIm = im;
  for (int b = 0; b < count; ++b) zt::FixedFFT(wantRe.data() + 64 * b, wantIm.data() + 64 * b, 6, 0);
  for (zt::SimdPath path : kPaths) {
    std::vector<int32_t> haveRe = re, haveIm = im;
    zt::FixedFFT64Batch(haveRe.data(), haveIm.data(), count, path);
    ZT_FUZZ_CHECK(haveRe == wantRe && haveIm == wantIm, "FixedFFT64Batch differs from FixedFFT on path " +
                                                            std::to_string(static_cast<int>(path)) + " for " +
                                                            std::to_string(count) + " blocks");
  }
  // No blocks: nothing touched.
  std::vector<int32_t> sentinel(64, 0x55555555);
  for (zt::SimdPath path : kPaths) {
    zt::FixedFFT64Batch(sentinel.data(), sentinel.data(), -static_cast<int>(in.Below(3)), path);
  }
  for (int32_t v : sentinel) ZT_FUZZ_CHECK(v == 0x55555555, "FixedFFT64Batch with no blocks wrote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t mode = in.Byte();
  const uint8_t sizeByte = in.Byte();

  if (sizeByte >= 0xF0) {
    // Refused sizes: the arrays must stay as they were.
    const int32_t log2Size = sizeByte == 0xFF ? in.I32() : 11 + (sizeByte & 0x0F);
    if (log2Size >= 0 && log2Size <= zt::kMaxFftLog2Size) return 0;
    const int32_t direction = in.I32();
    std::vector<int32_t> re(4096, 0x55555555), im(4096, 0x2AAAAAAA);
    ZT_FUZZ_CHECK(zt::FixedFFT(re.data(), im.data(), log2Size, direction) == -1,
                  "log2Size " + std::to_string(log2Size) + " was not refused");
    for (size_t i = 0; i < re.size(); ++i)
      ZT_FUZZ_CHECK(re[i] == 0x55555555 && im[i] == 0x2AAAAAAA, "a refused transform wrote");
    return 0;
  }

  const int32_t log2Size = sizeByte % (zt::kMaxFftLog2Size + 1);
  const size_t n = size_t{1} << log2Size;
  const bool wide = (mode & 3) == 3;  // any 32-bit values
  const bool real = !wide && (mode & 1) == 0;
  const int32_t direction = (mode & 4) != 0 ? in.I32() : 0;  // never read

  std::vector<int32_t> re(n), im(n);
  double peak = 0;
  for (size_t i = 0; i < n; ++i) {
    re[i] = wide ? in.I32() : static_cast<int16_t>(in.U16());
    im[i] = wide ? in.I32() : (real ? 0 : static_cast<int16_t>(in.U16()));
    peak = std::max(peak, std::abs(Complex(re[i], im[i])));
  }
  std::vector<Complex> exact(n);
  for (size_t i = 0; i < n; ++i) exact[i] = Complex(re[i], im[i]);

  std::vector<int32_t> again = re, againIm = im;
  ZT_FUZZ_CHECK(zt::FixedFFT(re.data(), im.data(), log2Size, direction) == 0, "a valid size was refused");
  // Deterministic, whatever the direction argument says.
  ZT_FUZZ_CHECK(
      zt::FixedFFT(again.data(), againIm.data(), log2Size, ~direction) == 0 && again == re && againIm == im,
      "two transforms of one input differ");

  if (!wide) {
    ExactDft(exact);
    const double bound = ErrorBound(log2Size, peak);
    for (size_t k = 0; k < n; ++k) {
      const double error = std::abs(Complex(re[k], im[k]) - exact[k]);
      ZT_FUZZ_CHECK(error <= bound, "n = " + std::to_string(n) + ", bin " + std::to_string(k) + " = (" +
                                        std::to_string(re[k]) + ", " + std::to_string(im[k]) + "), exact (" +
                                        std::to_string(exact[k].real()) + ", " +
                                        std::to_string(exact[k].imag()) + "): off by " +
                                        std::to_string(error) + " > " + std::to_string(bound));
    }
    if (real && n >= 2) {
      ZT_FUZZ_CHECK(im[0] == 0 && im[n / 2] == 0, "a real input gave an imaginary part at bin 0 or n/2");
    }
  }

  CheckBatch(in, wide);
  return 0;
}
