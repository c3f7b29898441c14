// The media probe of Windows on small files made here: a PNG written byte by byte, pictures
// encoded by WIC, a WAV file for Media Foundation, and files whose content is no media.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <wincodec.h>

#include "platform/media_probe.hpp"
#include "platform/platform.hpp"
#include "win_test_support.hpp"

namespace {

uint32_t crc32(const std::string& data) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A w x h grey RGB PNG written here byte by byte (its pixels in one stored zlib block).
std::string tiny_png(uint32_t w, uint32_t h) {
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(w * 3, '\x80');
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const auto n = static_cast<uint16_t>(raw.size());
    std::string z = std::string("\x78\x01\x01", 3) + static_cast<char>(n & 0xFF) +
                    static_cast<char>(n >> 8) + static_cast<char>(~n & 0xFF) +
                    static_cast<char>((~n >> 8) & 0xFF) + raw + be32((b << 16) | a);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("IDAT", z) + chunk("IEND", "");
}

// A picture of w x h pixels written by WIC's encoder of that container format.
void encode_picture(const std::filesystem::path& file, const GUID& format, UINT w, UINT h) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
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
    WICPixelFormatGUID pixels = GUID_WICPixelFormat24bppBGR;
    ASSERT_HRESULT_SUCCEEDED(frame->SetPixelFormat(&pixels));
    UINT stride = (w * 3 + 3) / 4 * 4;
    std::vector<BYTE> data(static_cast<size_t>(stride) * h, 0x80);
    ASSERT_HRESULT_SUCCEEDED(
        frame->WritePixels(h, stride, static_cast<UINT>(data.size()), data.data()));
    ASSERT_HRESULT_SUCCEEDED(frame->Commit());
    ASSERT_HRESULT_SUCCEEDED(encoder->Commit());
    frame->Release();
    encoder->Release();
    stream->Release();
    factory->Release();
    CoUninitialize();
}

// One second of 8 kHz mono 16-bit silence.
std::string tiny_wav() {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t rate = 8000, bytes = rate * 2;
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
    wintest::write_bytes(dir.path() / "cut.png", cut);
    auto info = platform::probe_media_file(dir.path() / "cut.png", true);
    EXPECT_FALSE(info.picture_decoded);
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
    EXPECT_EQ(wav.container, "");
    EXPECT_TRUE(wav.has_audio);
    EXPECT_FALSE(wav.has_video);
    EXPECT_NEAR(wav.duration_s, 1.0, 0.05);
}

TEST(MediaProbe, NoMediaAndMissingFiles) {
    wintest::TempDir dir;
    wintest::write_bytes(dir.path() / "text.mp4", "this is not a video\n");
    auto text = platform::probe_media_file(dir.path() / "text.mp4", false);
    EXPECT_FALSE(text.opened);
    EXPECT_FALSE(text.open_error.empty());
    auto gone = platform::probe_media_file(dir.path() / "gone.mp4", false);
    EXPECT_FALSE(gone.opened);
    EXPECT_FALSE(gone.unchecked);
    EXPECT_EQ(gone.open_error, "cannot open the file");
}

TEST(MediaProbe, ContainersAreToldByTheirFirstBytes) {
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\0\0\0\x18" "ftypmp42", 12), "mov,mp4,m4a,3gp,3g2,mj2"},
        {std::string("RIFF\x10\0\0\0AVI LIST", 16), "avi"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp_pipe"},
        {"\x1a\x45\xdf\xa3\x9f", "matroska,webm"},
        {"GIF89a..", "gif"},
        {"\xff\xd8\xff\xe0", "jpeg_pipe"},
        {"plain text", ""},
    };
    for (const auto& [head, name] : cases) EXPECT_EQ(platform::sniff_container(head), name) << name;
}
