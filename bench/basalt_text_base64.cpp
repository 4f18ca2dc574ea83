// KCBase64 throughput; bytes processed are the raw bytes in both directions. The peer is
// OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock on the same bytes: one block without line
// feeds, into a buffer sized once outside the loop.
#include <basalt/text/base64.hpp>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

using kvKorvoV17_10_14::KCBase64;

// The fixed seed gives every benchmark the same bytes for a given size, so the library and OpenSSL
// work on equal input. Each 32-bit draw supplies one byte, its lowest.
std::vector<unsigned char> RandomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::string text;
  for (auto _ : state) {
    // Clearing a string keeps its storage in practice, so after the first round the loop measures
    // encoding rather than allocation.
    text.clear();
    KCBase64::Encode(bytes.data(), bytes.size(), text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Base64Decode(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::string text;
  // The text to decode is made once, outside the timed loop, by the library's own encoder.
  KCBase64::Encode(bytes.data(), bytes.size(), text);
  std::vector<unsigned char> decoded;
  for (auto _ : state) {
    decoded.clear();
    KCBase64::Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), decoded);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_OpenSSLEncodeBlock(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  // Four characters for every started group of three bytes, plus the terminating zero that
  // EVP_EncodeBlock writes: 16 bytes give 18 / 3 * 4 + 1 = 25.
  std::vector<unsigned char> text((bytes.size() + 2) / 3 * 4 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size())));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_OpenSSLDecodeBlock(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::vector<unsigned char> text((bytes.size() + 2) / 3 * 4 + 1);
  const int length = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
  // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes,
  // so 16 raw bytes come back as 18. The text's size, 25 here, leaves room for that.
  std::vector<unsigned char> decoded(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(decoded.data(), text.data(), length));
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// All three sizes leave a remainder of 1 when divided by 3, so each text ends in two padding
// characters. The smallest shows mostly the cost per call, the largest the steady rate.
BENCHMARK(BM_Base64Encode)->Arg(16)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSSLEncodeBlock)->Arg(16)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Base64Decode)->Arg(16)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSSLDecodeBlock)->Arg(16)->Arg(4096)->Arg(1 << 20);
