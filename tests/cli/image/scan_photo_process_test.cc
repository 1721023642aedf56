// `kelvra scan FILE` as a process with photos around the size limits. What
// the service received is decoded here with libjpeg directly, so the check
// does not lean on the shrinking code it tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "support/fake_mcp.h"
#include "support/local_service.h"
#include "support/process.h"

namespace kelvra::image::testing {
namespace {

using kelvra::Json;
using kelvra::testing::FakeServer;
using kelvra::testing::LocalService;
using kelvra::testing::ProcessResult;
using kelvra::testing::TempDir;

// The limit is 4,194,304 bytes, compared here with the photo after base64 decoding, not with the
// longer text in the request.
constexpr std::size_t kLimit = 4u << 20;
const std::string kTooLarge =
    "kelvra: photo is larger than 4 MiB even after shrinking; try a JPEG\n";

// Collects six bits a character and emits a byte once eight are held. For "TWFu", T is 19 and W is
// 22, so bits is 19 * 64 + 22 = 1238 with 12 held; shifting out the low 4 leaves 77, the letter M.
std::string Base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    int v = value(c);
    // Any character outside the alphabet ends the decoding, and bits still held at that point are
    // dropped.
    if (v < 0) break;  // padding
    // Used bits are not cleared: they move up and fall off the top of the unsigned value, and the
    // mask below picks out the current byte.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xff);
    }
  }
  return out;
}

// The first quantisation table (luminance) of a JPEG, in zigzag order as
// stored; empty when there is none.
std::vector<int> LuminanceTable(const std::string& jpeg) {
  // Starts after the two-byte SOI and hops from segment to segment. The bound keeps the marker,
  // both length bytes and the first payload byte readable.
  for (std::size_t at = 2; at + 4 < jpeg.size();) {
    // A segment must begin with 0xff; anything else means the walk has left the segment list, so
    // there is no table to report.
    if (static_cast<unsigned char>(jpeg[at]) != 0xff) return {};
    const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length =
        (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    // The payload byte holds precision and table number together, so 0 means 8-bit entries for
    // table 0. Only the first table of a segment is looked at, and all 64 entries must lie inside
    // the data.
    if (marker == 0xdb && at + 5 + 64 <= jpeg.size() && jpeg[at + 4] == 0) {
      std::vector<int> table;
      for (std::size_t k = 0; k < 64; ++k)
        table.push_back(static_cast<unsigned char>(jpeg[at + 5 + k]));
      return table;
    }
    // The stored length counts its own two bytes but not the marker, hence the extra 2.
    at += 2 + length;
  }
  return {};
}

// The IJG example luminance table (natural order) scaled to `quality` the
// way libjpeg does, listed in zigzag order.
std::vector<int> IjgLuminanceTable(int quality) {
  static constexpr std::array<int, 64> base = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static constexpr std::array<int, 64> zigzag = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // Quality 85 gives a scale of 200 - 170 = 30, which turns the first entry, 16, into (16 * 30 +
  // 50) / 100 = 5. Below 50 the quality is a divisor, so it must not be 0.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> table;
  for (int natural : zigzag) {
    int q = (base[natural] * scale + 50) / 100;
    // Entries stay within 1 to 255: a quantiser of 0 is not valid, and a baseline table stores one
    // byte for each.
    table.push_back(q < 1 ? 1 : q > 255 ? 255 : q);
  }
  return table;
}

std::string WriteTo(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.path() + "/" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a child process is given its path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A stand-in service that answers every photo check and keeps what it got.
struct PhotoService : FakeServer {
  // The handler answers with the same fixed verdict whatever was posted, so a test depends only on
  // what was sent.
  PhotoService() {
    onPost = [](const Json& m, httplib::Response& res) {
      Reply(res, m,
            {{"content", Json::array()},
             {"structuredContent", {{"data", {{"verdict", "uncertain"}}}}}});
    };
  }
  // The photo bytes sent, if a tool call arrived.
  std::optional<std::string> Received() {
    // Other messages may come before the tool call. Parsing runs with exceptions off, so a body
    // that is not JSON becomes a discarded value and fails the is_object test.
    for (const auto& body : Seen()) {
      Json m = Json::parse(body, nullptr, false);
      if (m.is_object() && m.value("method", "") == "tools/call")
        return Base64Decode(m["params"]["arguments"]["image_base64"].get<std::string>());
    }
    return std::nullopt;
  }
};

// Each test gets its own home and photo directories, and each scan is a fresh process that takes
// its key and endpoint from the environment, so no sign-in has to come first.
class ScanPhoto : public ::testing::Test {
 protected:
  ProcessResult Scan(const std::string& path, const std::string& endpoint) const {
    kelvra::testing::ProcessOptions options;
    options.args = {"scan", path, "--json"};
    options.env = kelvra::testing::IsolatedEnv(home_.path());
    options.env["KELVRA_KEY"] = LocalService::GoodKey();
    options.env["KELVRA_ENDPOINT"] = endpoint;
    return kelvra::testing::RunProcess(kelvra::testing::KelvraBinary(), options);
  }

  TempDir home_;
  TempDir photos_;
};

TEST_F(ScanPhoto, ACameraSizeJpegArrivesShrunkTo1600PixelsAtQuality85) {
  // 2400 x 1800 is 4:3, so a long side of 1600 gives exactly 1200 for the other and rounding plays
  // no part.
  const std::string camera = EncodeJpeg(Noise(2400, 1800, 3, 7), 95);
  ASSERT_GT(camera.size(), kLimit);  // noise keeps it large
  const std::string path = WriteTo(photos_, "camera.jpg", camera);

  PhotoService service;
  auto r = Scan(path, service.endpoint());
  ASSERT_EQ(r.status, 0) << r.err;
  auto sent = service.Received();
  ASSERT_TRUE(sent);
  EXPECT_LE(sent->size(), kLimit);
  Decoded decoded = DecodeJpeg(*sent);
  ASSERT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.baseline);
  EXPECT_EQ(decoded.image.width, 1600);
  EXPECT_EQ(decoded.image.height, 1200);
  // The encoder scales its tables by quality, so an equal table shows the quality that was used,
  // which the decoded pixels could not.
  EXPECT_EQ(LuminanceTable(*sent), IjgLuminanceTable(85));

  // The local service gets the same bytes.
  LocalService local;
  // The same file is scanned a second time, now against a service that reports how many bytes
  // reached it.
  auto json = Scan(path, local.endpoint());
  ASSERT_EQ(json.status, 0) << json.err;
  const Json data = Json::parse(json.out).at("data");
  EXPECT_EQ(data.at("bytes_received"), sent->size());
  EXPECT_EQ(data.at("media_type"), "image/jpeg");
}

TEST_F(ScanPhoto, TheFourMebibyteLimitAppliesAfterShrinking) {
  // One row of one-channel noise is one byte a pixel, so this is exactly 4 MiB + 1 bytes. Cutting
  // off the last byte gives the case that lies on the limit, which is still accepted.
  const std::string noise = [] {
    Image bytes = Noise(static_cast<int>(kLimit) + 1, 1, 1, 3);
    return std::string(bytes.pixels.begin(), bytes.pixels.end());
  }();
  enum Outcome { kSentAsIs, kShrunk, kRefused };
  struct Case {
    std::string name, bytes;
    Outcome outcome;
  } cases[] = {
      {"not an image, exactly 4 MiB", noise.substr(0, kLimit), kSentAsIs},
      {"not an image, 4 MiB + 1", noise, kRefused},
      {"a 1200 x 900 JPEG padded to 4 MiB + 1",
       PadJpeg(EncodeJpeg(Quadrants(1200, 900), 90), kLimit + 1), kShrunk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoService service;
    auto r = Scan(WriteTo(photos_, "photo", c.bytes), service.endpoint());
    auto sent = service.Received();
    // A refusal must come before the upload: besides the message and the status, no tool call may
    // have reached the service.
    if (c.outcome == kRefused) {
      EXPECT_EQ(r.err, kTooLarge);
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(sent);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(sent);
    if (c.outcome == kSentAsIs) {
      // Comparing inside EXPECT_TRUE keeps megabytes of binary out of the failure message.
      EXPECT_TRUE(*sent == c.bytes);
    } else {
      EXPECT_LT(sent->size(), kLimit);
      // The photo is already under 1600 pixels, so its width stays; it gets smaller by being
      // encoded again without the padding.
      EXPECT_EQ(DecodeJpeg(*sent).image.width, 1200);
    }
  }
}

}  // namespace
}  // namespace kelvra::image::testing
