#include "platform/download.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <urlmon.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// How often a transfer is looked at, to be given up when asked or when the server is silent.
constexpr std::chrono::milliseconds kWatchInterval{100};

// The transfer's status callback: it passes the progress on, and hears the server's status
// through IHttpNegotiate (Wine's downloader answers S_OK for a 404 and saves the error page). It
// keeps the binding, so that a stop or a silent server can abort the transfer. It lives on the
// stack for one transfer: no reference counting of its own.
class DownloadProgress : public IBindStatusCallback, public IHttpNegotiate {
 public:
  DownloadProgress(const ProgressCallback& progress, const std::atomic<bool>* stop)
      : Progress(progress), Stop(stop) {}
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;
  ~DownloadProgress() { ReleaseBinding(); }

  // From the watching thread: gives the transfer up once a stop is asked or the server has been
  // silent too long. The downloader waits for its transfer in a loop that runs nothing of ours,
  // so the binding is aborted from that other thread.
  void Watch() {
    if (Aborted || !(Stopping() || GetTickCount64() - LastHeard > kDownloadIdleSeconds * 1000ull))
      return;
    std::lock_guard<std::mutex> lock(Guard);
    if (!Binding) return;
    Aborted = true;
    Binding->Abort();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IBindStatusCallback)) {
      *object = static_cast<IBindStatusCallback*>(this);
      return S_OK;
    }
    if (IsEqualIID(id, IID_IHttpNegotiate)) {
      *object = static_cast<IHttpNegotiate*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* binding) override {
    ReleaseBinding();
    std::lock_guard<std::mutex> lock(Guard);
    if (binding) binding->AddRef();
    Binding = binding;
    LastHeard = GetTickCount64();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR) override {
    LastHeard = GetTickCount64();
    if (Stopping()) {
      Aborted = true;
      return E_ABORT;
    }
    if (progressMax > 0) Announced = progressMax;
    if (Progress) Progress(progress, progressMax);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override {
    ReleaseBinding();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD,
                                                 LPWSTR* additionalHeaders) override {
    if (additionalHeaders) *additionalHeaders = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD code, LPCWSTR, LPCWSTR,
                                       LPWSTR* additionalHeaders) override {
    LastHeard = GetTickCount64();
    Status = code;
    if (additionalHeaders) *additionalHeaders = nullptr;
    return S_OK;
  }

  DWORD Status = 0;                  // the server's status; 0 when none was heard (a file address)
  ULONG Announced = 0;               // the length the server announced; 0 when it did not
  std::atomic<bool> Aborted{false};  // given up: stopped, or the server fell silent

 private:
  bool Stopping() const { return Stop && *Stop; }
  void ReleaseBinding() {
    std::lock_guard<std::mutex> lock(Guard);
    if (Binding) Binding->Release();
    Binding = nullptr;
  }

  const ProgressCallback& Progress;
  const std::atomic<bool>* Stop;
  std::mutex Guard;  // the binding, which the watching thread aborts
  IBinding* Binding = nullptr;
  std::atomic<ULONGLONG> LastHeard{GetTickCount64()};
};

// A thread that watches one transfer for as long as this object lives.
class TransferWatch {
 public:
  explicit TransferWatch(DownloadProgress& transfer)
      : Watcher([this, &transfer] {
          std::unique_lock<std::mutex> lock(Guard);
          while (!Ended.wait_for(lock, kWatchInterval, [this] { return Done; })) {
            lock.unlock();
            transfer.Watch();
            lock.lock();
          }
        }) {}
  TransferWatch(const TransferWatch&) = delete;
  TransferWatch& operator=(const TransferWatch&) = delete;
  ~TransferWatch() {
    {
      std::lock_guard<std::mutex> lock(Guard);
      Done = true;
    }
    Ended.notify_one();
    Watcher.join();
  }

 private:
  std::mutex Guard;
  std::condition_variable Ended;
  bool Done = false;
  std::thread Watcher;  // last: it starts once the rest is made
};

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path,
                    const ProgressCallback& progress, const std::atomic<bool>* stop) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DownloadProgress status(progress, stop);
  const std::wstring widePath = win32::Widen(path);
  HRESULT result;
  {
    TransferWatch watch(status);
    result = URLDownloadToFileW(nullptr, win32::Widen(url).c_str(), widePath.c_str(), 0, &status);
  }
  bool whole = SUCCEEDED(result) && !status.Aborted &&
               (status.Status == 0 || (status.Status >= 200 && status.Status < 300));
  if (whole && status.Announced > 0) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    whole = GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &data) &&
            data.nFileSizeHigh == 0 && data.nFileSizeLow == status.Announced;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return whole;
}

}  // namespace platform
