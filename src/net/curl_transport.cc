#include "net/curl_transport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "base/quote.h"
#include "net/ca_env.h"
#include "net/tls_failure.h"
#include "platform/socket_error.h"

namespace kelvra::net {
namespace {

// Schannel checks whether a certificate was revoked and, by default, fails
// when it cannot tell: behind proxies that inspect TLS the revocation lists
// are out of reach. Best effort still refuses a certificate known to be
// revoked; the other TLS libraries ignore the option.
constexpr long kSslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;

// Connections, DNS answers and TLS sessions shared by every transfer of one
// transport, from any thread.
class SharedState {
 public:
  explicit SharedState(const CurlApi* api) : api_(api), share_(api->share_init()) {
    api_->share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    api_->share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    api_->share_setopt(share_, CURLSHOPT_USERDATA, this);
    api_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    api_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    api_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~SharedState() { api_->share_cleanup(share_); }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  CURLSH* handle() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedState*>(self)->locks_[static_cast<size_t>(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedState*>(self)->locks_[static_cast<size_t>(data)].unlock();
  }
  const CurlApi* api_;
  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text;
}

// One exchange: an easy handle driven by a multi handle of its own, so that a
// waiting reader can be woken at once when its context is cancelled.
class Transfer final : public Body {
 public:
  Transfer(const CurlApi* api, std::shared_ptr<SharedState> shared, const Request& request,
           std::string proxy)
      : api_(api),
        shared_(std::move(shared)),
        method_(request.method),
        url_(request.url),
        body_(request.body),
        proxy_(std::move(proxy)),
        ctx_(request.ctx),
        easy_(api->easy_init()),
        multi_(api->multi_init()) {}

  ~Transfer() override {
    cancelWake_ = {};
    if (multi_ && easy_) api_->multi_remove_handle(multi_, easy_);
    if (easy_) api_->easy_cleanup(easy_);
    if (multi_) api_->multi_cleanup(multi_);
    if (headerList_) api_->slist_free_all(headerList_);
  }

  Result<void> Start(const Request& request, const TransportOptions& options);
  // Drives the exchange until the response header is complete.
  Result<Response> AwaitHeader(std::unique_ptr<Transfer> self);
  // Makes the transfer stop once connected, before its request is written.
  void ConnectOnly() { connectOnly_ = true; }
  // Drives the transfer to its end, whatever that is.
  void AwaitEnd() {
    while (!finished_ && !contextError_) Pump();
  }
  Result<std::string> Read(size_t max) override;

 private:
  void SetOptions(const TransportOptions& options);
  void Pump();
  Error Failure() const;
  Error Reason() const;
  Error Wrap(const std::string& reason, std::optional<Error> cause = std::nullopt) const {
    std::string text = MethodWord(method_) + " " + Quote(url_) + ": " + reason;
    return cause ? Error(text, *cause) : Error(text);
  }
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnRequestReady(void* self, char*, char*, int, int);
  void HeaderLine(std::string line);

  const CurlApi* api_;
  std::shared_ptr<SharedState> shared_;
  std::string method_, url_, body_;
  std::string proxy_;  // "" for a direct connection
  Context ctx_;
  CURL* easy_;
  CURLM* multi_;
  curl_slist* headerList_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  Context::Subscription cancelWake_;

  std::string received_;  // body bytes not yet read
  int status_ = 0;
  std::string reason_;
  Headers headers_;
  bool headerDone_ = false;
  bool finished_ = false;
  // Until libcurl is about to write the request, nothing reached the server.
  // Without the hook (an old libcurl) every request counts as sent.
  bool sent_ = false;
  bool connectOnly_ = false;
  bool prereqHooked_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<Error> contextError_;
};

void Transfer::SetOptions(const TransportOptions& options) {
  auto set = api_->easy_setopt;
  set(easy_, CURLOPT_URL, url_.c_str());
  set(easy_, CURLOPT_SHARE, shared_->handle());
  set(easy_, CURLOPT_NOSIGNAL, 1L);
  set(easy_, CURLOPT_ERRORBUFFER, errorText_);
  set(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  set(easy_, CURLOPT_SSL_OPTIONS, kSslOptions);
  set(easy_, CURLOPT_PROXY_SSL_OPTIONS, kSslOptions);  // an https:// proxy is checked alike
  set(easy_, CURLOPT_PROXY, proxy_.c_str());
  set(easy_, CURLOPT_NOPROXY, "");  // chosen above: libcurl must not choose again
  // A proxy's answer to CONNECT is not the server's answer.
  set(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  set(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  set(easy_, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.keepAlive.count()));
  set(easy_, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.keepAlive.count()));
  set(easy_, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idleConnectionLimit.count()));
  const CaLocations ca = UserCaLocations();
  if (!ca.file.empty()) set(easy_, CURLOPT_CAINFO, ca.file.c_str());
  if (!ca.dir.empty()) set(easy_, CURLOPT_CAPATH, ca.dir.c_str());
  // A test's own authority outranks the user's.
  if (!options.trustedCertificates.empty())
    set(easy_, CURLOPT_CAINFO, options.trustedCertificates.c_str());
  set(easy_, CURLOPT_WRITEFUNCTION, &OnBody);
  set(easy_, CURLOPT_WRITEDATA, this);
  set(easy_, CURLOPT_HEADERFUNCTION, &OnHeader);
  set(easy_, CURLOPT_HEADERDATA, this);
  set(easy_, CURLOPT_PREREQDATA, this);
  prereqHooked_ = set(easy_, CURLOPT_PREREQFUNCTION, &OnRequestReady) == CURLE_OK;
  if (!prereqHooked_) sent_ = true;
  if (method_ == "GET") {
    set(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    if (method_ != "POST") set(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
    if (method_ == "POST" || !body_.empty()) {
      set(easy_, CURLOPT_POSTFIELDS, body_.data());
      set(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }
  }
}

Result<void> Transfer::Start(const Request& request, const TransportOptions& options) {
  if (!easy_ || !multi_) return Fail(Wrap("cannot start a transfer"));
  SetOptions(options);
  // Without the hook the request could not be held back.
  if (connectOnly_ && !prereqHooked_) return Fail(Wrap("cannot connect ahead"));
  for (const auto& [name, value] : request.headers.List()) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = api_->slist_append(headerList_, line.c_str());
  }
  headerList_ = api_->slist_append(headerList_, "Expect:");  // never wait for 100-continue
  api_->easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  if (api_->multi_add_handle(multi_, easy_) != CURLM_OK)
    return Fail(Wrap("cannot start a transfer"));
  cancelWake_ = ctx_.OnCancel([api = api_, multi = multi_] { api->multi_wakeup(multi); });
  return {};
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  static_cast<Transfer*>(self)->received_.append(data, size * count);
  return size * count;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  static_cast<Transfer*>(self)->HeaderLine(std::string(data, size * count));
  return size * count;
}

// A connect-only transfer is aborted here, before its request is written;
// libcurl then keeps the connection where the server multiplexes.
int Transfer::OnRequestReady(void* self, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(self);
  if (transfer->connectOnly_) return CURL_PREREQFUNC_ABORT;
  transfer->sent_ = true;
  return CURL_PREREQFUNC_OK;
}

void Transfer::HeaderLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {  // a new response: an interim or redirect one came before
    headers_ = Headers();
    auto sp = line.find(' ');
    status_ = 0;
    if (sp != std::string::npos)
      std::from_chars(line.data() + sp + 1, line.data() + line.size(), status_);
    auto sp2 = sp == std::string::npos ? std::string::npos : line.find(' ', sp + 1);
    reason_ = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
  } else if (line.empty()) {
    if (status_ >= 200) headerDone_ = true;
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    headers_.Add(line.substr(0, colon), value);
  }
}

void Transfer::Pump() {
  if (auto err = ctx_.Err()) {
    contextError_ = err;
    return;
  }
  const bool headerBefore = headerDone_;
  int running = 0;
  api_->multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* msg = api_->multi_info_read(multi_, &queued)) {
    if (msg->msg == CURLMSG_DONE) {
      finished_ = true;
      result_ = msg->data.result;
    }
  }
  if (finished_ || !received_.empty() || headerDone_ != headerBefore) return;
  int waitMs = 1000;
  if (auto deadline = ctx_.Deadline()) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    waitMs = static_cast<int>(std::clamp<long long>(left + 1, 0, waitMs));
  }
  api_->multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  if (auto err = ctx_.Err()) contextError_ = err;
}

Error Transfer::Failure() const {
  Error reason = Reason();
  return sent_ ? reason : Error::WithPayload(reason.Text(), Unsent{}, reason);
}

Error Transfer::Reason() const {
  if (contextError_) return Wrap(contextError_->Text(), contextError_);
  std::string detail =
      errorText_[0] ? LowerFirst(errorText_) : LowerFirst(api_->easy_strerror(result_));
  switch (result_) {
    case CURLE_COULDNT_CONNECT: {
      long osErrno = 0;
      api_->easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
      return Wrap(osErrno ? platform::SocketErrorText(osErrno) : detail);
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return Wrap("no such host (" + detail + ")");
    case CURLE_GOT_NOTHING:
      return Wrap("EOF");
    case CURLE_PARTIAL_FILE:
      return Wrap("unexpected EOF");
    case CURLE_OPERATION_TIMEDOUT:
      return Wrap("i/o timeout (" + detail + ")");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR: {  // how Schannel's handshake refuses most certificates
      long verifyResult = 0;
      api_->easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      return Wrap(CertificateFailureText(verifyResult, detail));
    }
    default:
      return Wrap(detail);
  }
}

// A transfer that failed after its header arrived (a body cut short, say)
// still yields the header: the bytes that came and then the failure are the
// body's to report, in that order, however the packets fell.
Result<Response> Transfer::AwaitHeader(std::unique_ptr<Transfer> self) {
  while (!headerDone_ && !finished_ && !contextError_) Pump();
  if (contextError_ || (!headerDone_ && result_ != CURLE_OK)) return Fail(Failure());
  if (!headerDone_) return Fail(Wrap("malformed HTTP response"));
  Response response;
  response.status = status_;
  std::string phrase = StatusPhrase(status_);
  response.statusText = std::to_string(status_) + " " + (phrase.empty() ? reason_ : phrase);
  response.headers = headers_;
  response.body = std::move(self);
  return response;
}

Result<std::string> Transfer::Read(size_t max) {
  while (received_.empty() && !finished_ && !contextError_) Pump();
  if (!received_.empty()) {
    size_t n = std::min(max, received_.size());
    std::string chunk = received_.substr(0, n);
    received_.erase(0, n);
    return chunk;
  }
  if (contextError_ || result_ != CURLE_OK) return Fail(Failure());
  return std::string();
}

class CurlTransport final : public Transport {
 public:
  CurlTransport(const CurlApi* api, TransportOptions options)
      : api_(api),
        shared_(std::make_shared<SharedState>(api)),
        proxies_(options.proxies ? *options.proxies : UserProxySettings()),
        options_(std::move(options)) {}

  Result<Response> RoundTrip(const Request& request) override {
    auto transfer =
        std::make_unique<Transfer>(api_, shared_, request, ProxyFor(request.url, proxies_));
    if (auto started = transfer->Start(request, options_); !started) return Fail(started.error());
    Transfer* raw = transfer.get();
    return raw->AwaitHeader(std::move(transfer));
  }

  void Preconnect(const std::string& url, const Context& ctx) override {
    if (!url.starts_with("https://")) return;
    Request request;
    request.url = url;
    request.ctx = ctx;
    Transfer transfer(api_, shared_, request, ProxyFor(url, proxies_));
    transfer.ConnectOnly();
    if (transfer.Start(request, options_)) transfer.AwaitEnd();
  }

 private:
  const CurlApi* api_;
  std::shared_ptr<SharedState> shared_;
  ProxySettings proxies_;
  TransportOptions options_;
};

// Stands in when libcurl cannot be loaded, so the failure shows per request.
class MissingTransport final : public Transport {
 public:
  explicit MissingTransport(Error why) : why_(std::move(why)) {}
  Result<Response> RoundTrip(const Request& request) override {
    return Fail(MethodWord(request.method) + " " + Quote(request.url) + ": " + why_.Text());
  }

 private:
  Error why_;
};

}  // namespace

std::shared_ptr<Transport> NewCurlTransport(const CurlApi* api, TransportOptions options) {
  return std::make_shared<CurlTransport>(api, std::move(options));
}

std::shared_ptr<Transport> NewTransport(TransportOptions options) {
  auto api = Curl();
  if (!api) return std::make_shared<MissingTransport>(api.error());
  return NewCurlTransport(*api, std::move(options));
}

}  // namespace kelvra::net
