// The media probe of Windows on small files made here: a PNG written byte by byte, pictures
// encoded by WIC, a WAV file for Media Foundation, and files whose content is no media.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <wincodec.h>

#include "media/preflight.hpp"
#include "platform/media_probe.hpp"
#include "platform/path_text.hpp"
#include "win_test_support.hpp"

namespace {

// Bitwise CRC-32 as PNG uses it: the register starts as all ones and is inverted at the end.
uint32_t crc32(const std::string& data) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : data) {
        c ^= b;
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // mixed in only for a 1 bit: 2 becomes 1, while 1 becomes 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

// Highest byte first, the order of PNG numbers: 640 is 0x280 and gives 00 00 02 80.
std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The length counts the data alone, while the checksum covers type and data. IEND therefore has
// length 0 but still a checksum.
std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A w x h grey RGB PNG written here byte by byte (its pixels in stored zlib blocks).
std::string tiny_png(uint32_t w, uint32_t h) {
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(w * 3, '\x80');
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string z("\x78\x01", 2);
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const auto n = static_cast<uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
        z += static_cast<char>(at + n == raw.size() ? 1 : 0);  // the last block says so
        z += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
              static_cast<char>((~n >> 8) & 0xFF)};
        z += raw.substr(at, n);
    }
    z += be32((b << 16) | a);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) + chunk("IDAT", z) +
           chunk("IEND", "");
}

// A picture of w x h pixels written by WIC's encoder of that container format.
void encode_picture(const std::filesystem::path& file, const GUID& format, UINT w, UINT h) {
    // COM must be ready on this thread before the factory is created.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    // A failed assertion only returns from this function, which is why it returns void; the
    // calling test goes on.
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateStream(&stream));
    ASSERT_HRESULT_SUCCEEDED(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE));
    ASSERT_HRESULT_SUCCEEDED(factory->CreateEncoder(format, nullptr, &encoder));
    ASSERT_HRESULT_SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache));
    ASSERT_HRESULT_SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr));
    ASSERT_HRESULT_SUCCEEDED(frame->Initialize(nullptr));
    ASSERT_HRESULT_SUCCEEDED(frame->SetSize(w, h));
    // SetPixelFormat takes a pointer because the encoder may write back another format, so a
    // constant cannot be passed directly.
    WICPixelFormatGUID pixels = GUID_WICPixelFormat24bppBGR;
    ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&pixels));
    // Rounds a row up to a multiple of four bytes: 20 pixels take 60 bytes and stay at 60, 21
    // would take 63 and become 64.
    UINT stride = (w * 3 + 3) / 4 * 4;
    std::vector<BYTE> data(static_cast<size_t>(stride) * h, 0x80);
    ASSERT_HRESULT_SUCCEEDED(
        frame->WritePixels(h, stride, static_cast<UINT>(data.size()), data.data()));
    // The frame is committed before its encoder; the file is complete only after both.
    ASSERT_HRESULT_SUCCEEDED(frame->Commit());
    ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
    // The stream keeps the file open until it is released, and the probe reads that file next. All
    // interfaces must be gone before CoUninitialize.
    frame->Release();
    encoder->Release();
    stream->Release();
    factory->Release();
    CoUninitialize();
}

// One second of 8 kHz mono 16-bit silence.
std::string tiny_wav() {
    // Copies the number as it lies in memory, which on Windows is the low-byte-first order that
    // WAV wants.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t rate = 8000, bytes = rate * 2;
    // The header is 44 bytes and the samples 16000. The RIFF size leaves out the first 8 bytes of
    // the file, hence 36 + 16000 = 16036.
    return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
           u32(rate * 2) + u16(2) + u16(16) + "data" + u32(bytes) + std::string(bytes, '\0');
}

}  // namespace

TEST(MediaProbe, PicturesAreReadAndDecodedByWic) {
    wintest::TempDir dir(L"m\u00e9dia #1");
    wintest::write_bytes(dir.path() / "tiny.png", tiny_png(3, 2));
    encode_picture(dir.path() / "photo.jpg", GUID_ContainerFormatJpeg, 64, 48);
    encode_picture(dir.path() / "shot.bmp", GUID_ContainerFormatBmp, 20, 10);
    struct Case {
        const wchar_t* name;
        const char* container;
        const char* codec;
        int w, h;
    };
    const Case cases[] = {{L"tiny.png", "png_pipe", "png", 3, 2},
                          {L"photo.jpg", "jpeg_pipe", "mjpeg", 64, 48},
                          {L"shot.bmp", "bmp_pipe", "bmp", 20, 10}};
    for (const auto& c : cases) {
        auto info = platform::probe_media_file(dir.path() / c.name, true);
        ASSERT_TRUE(info.opened) << info.open_error;
        EXPECT_EQ(info.container, c.container);
        EXPECT_EQ(info.video_codec, c.codec);
        EXPECT_TRUE(info.has_video);
        EXPECT_TRUE(info.picture_decoded);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
    }
    // A PNG cut off inside its picture data: opened, but no picture comes out.
    std::string cut = tiny_png(40, 30).substr(0, 120);
    // 48 bytes go to the signature, IHDR and the headers before the first pixel row, so 72 of that
    // row's 121 bytes remain.
    wintest::write_bytes(dir.path() / "cut.png", cut);
    auto info = platform::probe_media_file(dir.path() / "cut.png", true);
    EXPECT_FALSE(info.picture_decoded);
    // The failed decode is a finding about the file, not a case the probe had to leave open.
    EXPECT_FALSE(info.unchecked);
}

TEST(MediaProbe, MediaFoundationReadsWhatItCanAndSaysWhenItCannot) {
    wintest::TempDir dir;
    wintest::write_bytes(dir.path() / "tone.wav", tiny_wav());
    auto wav = platform::probe_media_file(dir.path() / "tone.wav", false);
    if (wav.unchecked) {
        // Wine without its GStreamer media parts has no reader; Windows always has one.
        GTEST_SKIP() << "no Media Foundation reader here: " << wav.open_error;
    }
    ASSERT_TRUE(wav.opened) << wav.open_error;
    EXPECT_EQ(wav.container, "wav");
    EXPECT_TRUE(wav.has_audio);
    EXPECT_FALSE(wav.has_video);
    // 8000 samples at 8000 a second; the tolerance allows for a reader that rounds the length.
    EXPECT_NEAR(wav.duration_s, 1.0, 0.05);
}

TEST(MediaProbe, NoMediaIsNotMediaButAnUnreadableContainerIsLeftUnchecked) {
    wintest::TempDir dir;
    wintest::write_bytes(dir.path() / "text.mp4", "this is not a video\n");
    auto text = platform::probe_media_file(dir.path() / "text.mp4", false);
    EXPECT_FALSE(text.opened);
    EXPECT_FALSE(text.unchecked);
    EXPECT_FALSE(text.open_error.empty());
    // An MP4 that ends after its first box: no reader gets further, here or on Windows.
    wintest::write_bytes(dir.path() / "cut.mp4", std::string("\0\0\0\x18"
                                                             "ftypmp42\0\0\0\0mp42isom",
                                                             24));
    auto cut = platform::probe_media_file(dir.path() / "cut.mp4", false);
    EXPECT_FALSE(cut.opened);
    EXPECT_TRUE(cut.unchecked) << cut.open_error;
    auto gone = platform::probe_media_file(dir.path() / "gone.mp4", false);
    EXPECT_FALSE(gone.opened);
    EXPECT_FALSE(gone.unchecked);
    EXPECT_EQ(gone.open_error, "cannot open the file");
}

TEST(MediaProbe, ThePreflightOfWindowsUsesIt) {
    wintest::TempDir dir;
    wintest::write_bytes(dir.path() / "pic.png", tiny_png(640, 480));
    wintest::write_bytes(dir.path() / "cut.mp4", std::string("\0\0\0\x18"
                                                             "ftypmp42\0\0\0\0mp42isom",
                                                             24));
    wintest::write_bytes(dir.path() / "text.mp4", "this is not a video\n");
    auto pic = media::preflight("image", platform::path_text(dir.path() / "pic.png"));
    EXPECT_EQ(pic.level, media::Level::ok) << pic.reason();
    EXPECT_EQ(pic.info.size, tiny_png(640, 480).size());
    auto cut = media::preflight("reel", platform::path_text(dir.path() / "cut.mp4"));
    EXPECT_FALSE(cut.blocked()) << cut.reason();
    EXPECT_TRUE(cut.unchecked());
    EXPECT_TRUE(media::preflight("reel", platform::path_text(dir.path() / "text.mp4")).blocked());
}
