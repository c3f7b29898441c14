// The media probe of Windows: WIC for pictures, Media Foundation's source reader for
// everything else. Media Foundation is loaded at the first probe rather than linked: it is
// missing on the N editions of Windows without their media pack, and the program must
// start there too.
#include <windows.h>
// after windows.h
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wincodec.h>

#include <fstream>
#include <mutex>

#include "platform/error.hpp"
#include "platform/media_probe.hpp"
#include "platform/shared_library.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace {

constexpr UINT64 HNS_PER_SECOND = 10'000'000;  // Media Foundation counts 100 ns units

template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ~ComPtr() {
        if (p) p->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    // For calls that hand back a new reference. The old pointer is overwritten without a Release,
    // so use this only on a ComPtr that is still empty.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// COM for the calling thread for the length of one probe (engine threads have none).
class ComScope {
  public:
    // S_FALSE, for a thread that already has COM in this mode, is a success too and needs its own
    // CoUninitialize. When the thread is in another apartment mode the call fails, and the
    // destructor must not undo an initialization that is not ours. Declare this before any ComPtr:
    // locals are destroyed in reverse order, so the interfaces are released while COM is still up.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

std::string hr_text(const char* what, HRESULT hr) {
    char buf[64];
    // The cast makes the negative HRESULT print as plain hex: E_FAIL becomes " (0x80004005)".
    std::snprintf(buf, sizeof buf, " (0x%08lX)", static_cast<unsigned long>(hr));
    return what + std::string(buf);
}

// Media Foundation's entry points, looked up once.
struct MfFunctions {
    HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* reader_from_url)(LPCWSTR, IMFAttributes*, IMFSourceReader**) = nullptr;
    std::string error;  // why they are missing
};

// The libraries are static locals, so they stay loaded as long as the pointers into them may be
// called. PlatformError is caught inside the lambda, which therefore counts as done: a failed load
// is remembered and not tried again in this process.
const MfFunctions& mf() {
    static MfFunctions f;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            static SharedLibrary plat("mfplat.dll");
            static SharedLibrary rw("mfreadwrite.dll");
            f.startup = reinterpret_cast<decltype(f.startup)>(plat.symbol("MFStartup"));
            f.shutdown = reinterpret_cast<decltype(f.shutdown)>(plat.symbol("MFShutdown"));
            f.reader_from_url = reinterpret_cast<decltype(f.reader_from_url)>(
                rw.symbol("MFCreateSourceReaderFromURL"));
        } catch (const PlatformError& e) {
            // probe_video tests startup alone, so it must be null even when a later lookup is the
            // one that threw.
            f.startup = nullptr;
            f.error = e.what();
        }
    });
    return f;
}

// Errors that mean this machine has no handler for the type, as opposed to damaged content.
// probe_video turns them into unchecked rather than a verdict on the file.
bool no_reader_for_type(HRESULT hr) {
    return hr == MF_E_UNSUPPORTED_BYTESTREAM_TYPE || hr == MF_E_UNSUPPORTED_SCHEME ||
           hr == MF_E_UNSUPPORTED_FORMAT || hr == MF_E_TOPO_CODEC_NOT_FOUND ||
           hr == REGDB_E_CLASSNOTREG || hr == E_NOTIMPL;
}

// FFmpeg's name of a Media Foundation subtype, for the common ones; the four characters
// of the code in lower case for others.
std::string codec_name(const GUID& subtype) {
    struct Name {
        const GUID* guid;
        const char* name;
    };
    static const Name names[] = {
        {&MFVideoFormat_H264, "h264"},  {&MFVideoFormat_HEVC, "hevc"},
        {&MFVideoFormat_MP4V, "mpeg4"}, {&MFVideoFormat_MJPG, "mjpeg"},
        {&MFVideoFormat_VP90, "vp9"},   {&MFVideoFormat_WMV3, "wmv3"},
        {&MFAudioFormat_AAC, "aac"},    {&MFAudioFormat_MP3, "mp3"},
        {&MFAudioFormat_PCM, "pcm"},    {&MFAudioFormat_Float, "pcm_f32le"},
    };
    for (const auto& n : names)
        if (IsEqualGUID(subtype, *n.guid)) return n.name;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((subtype.Data1 >> (8 * i)) & 0xFF);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c > ' ' && c < 0x7F) out += c;
    }
    return out.empty() ? "unknown" : out;
}

// Fills info from the container's headers and stream types; no sample is read or decoded. Once
// startup has succeeded, the code must reach the shutdown at the end, so do not add an early
// return in between.
void probe_video(const std::filesystem::path& file, MediaInfo& info) {
    const MfFunctions& f = mf();
    if (!f.startup) {
        info.unchecked = true;
        info.open_error = "Media Foundation is not available: " + f.error;
        return;
    }
    ComScope com;
    if (HRESULT hr = f.startup(MF_VERSION, MFSTARTUP_LITE); FAILED(hr)) {
        info.unchecked = true;
        info.open_error = hr_text("Media Foundation does not start", hr);
        return;
    }
    {
        // This inner block exists for the reader's lifetime: it has to be released before
        // shutdown() below, while Media Foundation is still running.
        ComPtr<IMFSourceReader> reader;
        HRESULT hr = f.reader_from_url(file.c_str(), nullptr, reader.out());
        if (FAILED(hr)) {
            // A file that starts like a known container but has no reader here may lack
            // only a component of this machine (Wine without its media parts fails MP4
            // with E_FAIL): left to the composer. Content that starts like no media at all
            // is not media.
            info.unchecked = no_reader_for_type(hr) || !info.container.empty();
            info.open_error =
                hr_text(info.unchecked ? "no Media Foundation reader for this file here"
                                       : "Media Foundation cannot read the file",
                        hr);
        } else {
            info.opened = true;
            PROPVARIANT var;
            PropVariantInit(&var);
            // The value is used only if it really is a 64-bit unsigned integer; otherwise
            // duration_s keeps its default. 125,000,000 units give 12.5 seconds.
            if (SUCCEEDED(reader->GetPresentationAttribute(
                    static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION, &var)) &&
                var.vt == VT_UI8)
                info.duration_s = static_cast<double>(var.uhVal.QuadPart) / HNS_PER_SECOND;
            PropVariantClear(&var);
            // The stream count is not asked for: the loop ends at the first index for which
            // GetNativeMediaType fails. Each pass makes a fresh ComPtr, as out() requires.
            for (DWORD i = 0;; ++i) {
                ComPtr<IMFMediaType> type;
                if (FAILED(reader->GetNativeMediaType(i, 0, type.out()))) break;
                GUID major{}, subtype{};
                type->GetGUID(MF_MT_MAJOR_TYPE, &major);
                type->GetGUID(MF_MT_SUBTYPE, &subtype);
                // The first audio stream and the first video stream describe the file; later ones
                // of the same kind are passed over.
                if (IsEqualGUID(major, MFMediaType_Audio) && !info.has_audio) {
                    info.has_audio = true;
                    info.audio_codec = codec_name(subtype);
                } else if (IsEqualGUID(major, MFMediaType_Video) && !info.has_video) {
                    info.has_video = true;
                    info.video_codec = codec_name(subtype);
                    UINT32 w = 0, h = 0, num = 0, den = 0;
                    if (SUCCEEDED(MFGetAttributeSize(type.p, MF_MT_FRAME_SIZE, &w, &h))) {
                        info.width = static_cast<int>(w);
                        info.height = static_cast<int>(h);
                    }
                    // The rate is a fraction, so 30000/1001 gives about 29.97. A zero denominator
                    // leaves fps at its default.
                    if (SUCCEEDED(MFGetAttributeRatio(type.p, MF_MT_FRAME_RATE, &num, &den)) &&
                        den > 0)
                        info.fps = static_cast<double>(num) / den;
                    // Counter-clockwise in Media Foundation; clockwise here, as FFmpeg's.
                    UINT32 ccw = 0;
                    // 90 counter-clockwise becomes 270 clockwise. The outer remainder turns the
                    // 360 that comes from an angle of 0 back into 0.
                    if (SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_ROTATION, &ccw)))
                        info.rotation = static_cast<int>((360 - ccw % 360) % 360);
                    // Width and height are reported as displayed: 1920x1080 with a quarter turn
                    // becomes 1080x1920. This has to follow both the size and the rotation.
                    if (info.rotation == 90 || info.rotation == 270)
                        std::swap(info.width, info.height);
                }
            }
        }
    }
    f.shutdown();
}

struct PictureFormat {
    const GUID* container;
    const char* codec;
};

void probe_picture(const std::filesystem::path& file, bool decode, MediaInfo& info) {
    static const PictureFormat formats[] = {
        {&GUID_ContainerFormatPng, "png"},   {&GUID_ContainerFormatJpeg, "mjpeg"},
        {&GUID_ContainerFormatGif, "gif"},   {&GUID_ContainerFormatBmp, "bmp"},
        {&GUID_ContainerFormatTiff, "tiff"}, {&GUID_ContainerFormatWebp, "webp"},
    };
    ComScope com;
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(factory.out()));
    if (FAILED(hr)) {
        info.unchecked = true;
        info.open_error = hr_text("the Windows Imaging Component is not available", hr);
        return;
    }
    ComPtr<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, decoder.out());
    if (FAILED(hr)) {
        info.unchecked = hr == WINCODEC_ERR_COMPONENTNOTFOUND;
        info.open_error = hr_text(info.unchecked ? "no picture decoder for this format here"
                                                 : "the picture cannot be read",
                                  hr);
        return;
    }
    info.opened = true;
    GUID container{};
    decoder->GetContainerFormat(&container);
    for (const auto& f : formats)
        if (IsEqualGUID(container, *f.container)) info.video_codec = f.codec;
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT w = 0, h = 0;
    if (FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&w, &h))) return;
    info.has_video = true;
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    if (!decode || w == 0 || h == 0) return;
    // The picture's last row, as 32-bit pixels: every row before it is decoded to get there.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom)))
        return;
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 4);
    WICRect last{0, static_cast<INT>(h - 1), static_cast<INT>(w), 1};
    info.picture_decoded =
        SUCCEEDED(converter->CopyPixels(&last, w * 4, static_cast<UINT>(row.size()), row.data()));
}

}  // namespace

// Sniffs the first bytes to choose between the two probes, which then fill the same MediaInfo. The
// outcome is told through opened, unchecked and open_error rather than by exceptions.
// decode_picture has no effect on files that go to probe_video.
MediaInfo probe_media_file(const std::filesystem::path& file, bool decode_picture) {
    MediaInfo info;
    std::string head(512, '\0');
    {
        // The stream lives in its own block so that the file is closed before a probe opens it
        // again by path.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            info.open_error = "cannot open the file";
            return info;
        }
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // A file shorter than 512 bytes makes read() fail, yet gcount() still tells what arrived:
        // 100 bytes leave a head of 100, with no zero padding for the sniffer to see.
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    info.container = sniff_container(head);
    // An empty or unknown container goes to probe_video, whose error handling uses that emptiness
    // to tell non-media from a missing reader.
    const bool picture = info.container.ends_with("_pipe") || info.container == "gif";
    try {
        if (picture)
            probe_picture(file, decode_picture, info);
        else
            probe_video(file, info);
    } catch (const std::exception& e) {
        // A probe may have set opened before it threw, so it is taken back here.
        info.opened = false;
        info.open_error = e.what();
    }
    return info;
}

}  // namespace platform
