#include "platform/download.h"

#include <windows.h>

#include <urlmon.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// The transfer's status callback: it passes the progress on, and hears the server's status
// through IHttpNegotiate (Wine's downloader answers S_OK for a 404 and saves the error page). It
// lives on the stack for one transfer: no reference counting.
class DownloadProgress : public IBindStatusCallback, public IHttpNegotiate {
 public:
  explicit DownloadProgress(const ProgressCallback& progress) : Progress(progress) {}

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

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG, LPCWSTR) override {
    if (progressMax > 0) Announced = progressMax;
    if (Progress) Progress(progress, progressMax);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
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
    Status = code;
    if (additionalHeaders) *additionalHeaders = nullptr;
    return S_OK;
  }

  DWORD Status = 0;     // the server's status; 0 when none was heard (a file address)
  ULONG Announced = 0;  // the length the server announced; 0 when it did not
 private:
  const ProgressCallback& Progress;
};

}  // namespace

bool DownloadToFile(const std::string& url, const std::string& path,
                    const ProgressCallback& progress) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DownloadProgress status(progress);
  const std::wstring widePath = win32::Widen(path);
  const HRESULT result =
      URLDownloadToFileW(nullptr, win32::Widen(url).c_str(), widePath.c_str(), 0, &status);
  bool whole =
      SUCCEEDED(result) && (status.Status == 0 || (status.Status >= 200 && status.Status < 300));
  if (whole && status.Announced > 0) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    whole = GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &data) &&
            data.nFileSizeHigh == 0 && data.nFileSizeLow == status.Announced;
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return whole;
}

}  // namespace platform
