/*
 * Serves the page and its sign-in over HTTP or HTTPS and carries terminal sessions over
 * WebSockets. One thread runs the event loop and owns the state; password hashes are checked on a
 * second thread, which posts its result back. A connection goes from Accept to an HttpConnection,
 * and a granted upgrade moves its stream and slot into a WsConnection attached to a Session.
 * Output is held back by the page's acknowledgements, input by the program's reading. A session
 * outlives its page for a grace period and ends through HangUp, the reaping of its leader, and
 * Finish.
 */
#include "web/server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "web/log.h"
#include "web/page/static_files.h"
#include "web/pty_process.h"
#include "web/sign_in.h"

namespace kv::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using namespace std::chrono_literals;

constexpr std::string_view kWrongSignIn = R"({"error":"The user name or password is not right."})";
// The most one read takes from a pty. ReadPty checks the limit before it reads, so the
// unacknowledged bytes can pass unacked_max by nearly one chunk.
constexpr std::size_t kPtyChunk = 16 * 1024;
// Bounds the work queued for the single hashing thread: while eight checks are under way, the next
// sign-in is answered with 429.
constexpr std::size_t kHashesInFlight = 8;

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string JsonError(std::string_view text) { return "{\"error\":" + JsonString(text) + "}"; }

// The headers of every answer: no framing, no sniffing, no referrer, nothing
// cached, and a policy that lets the page run only its own script (and
// compile WebAssembly: the image add-on's sixel decoder is WebAssembly).
template <class Fields>
void SecurityHeaders(Fields& h, bool tls) {
  h.set(http::field::server, "kelvorn-web");
  h.set("Content-Security-Policy",
        "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action "
        "'self'; frame-ancestors 'none'");
  h.set("X-Frame-Options", "DENY");
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Referrer-Policy", "no-referrer");
  h.set("Cross-Origin-Opener-Policy", "same-origin");
  h.set("Cross-Origin-Resource-Policy", "same-origin");
  h.set(http::field::cache_control, "no-store");
  if (tls) h.set(http::field::strict_transport_security, "max-age=31536000");
}

Response MakeResponse(const Request& request, http::status status, bool tls, std::string body = {},
                      std::string_view type = "application/json") {
  // The version and keep-alive follow the request. prepare_payload derives the length headers from
  // the body, so it has to come after the body is set.
  Response response{status, request.version()};
  SecurityHeaders(response, tls);
  if (!body.empty()) response.set(http::field::content_type, type);
  response.body() = std::move(body);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

// The path of a request's target, and the value of one query parameter.
std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

// A missing parameter, a query that does not parse and an empty value all give an empty string;
// the resume check treats them alike.
std::string QueryValue(std::string_view target, std::string_view name) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  auto fields = ParseForm(target.substr(mark + 1));
  if (!fields) return {};
  const auto found = fields->find(name);
  return found == fields->end() ? std::string() : found->second;
}

// Follows the shell's convention: exit code 3 gives "3", and death by SIGKILL (9) gives "137".
std::string StatusText(int status) {
  if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::to_string(128 + WTERMSIG(status));
  return "?";
}

// The same convention as a number for the page, with -1 where the text is "?".
int StatusNumber(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

class Server;

// The other end of a session's terminal: a WebSocket connection of a page.
class Viewer {
 public:
  virtual ~Viewer() = default;
  // Queues a message; `sent` runs once it is written (or the socket has gone).
  virtual void Send(bool binary, std::string bytes, std::function<void()> sent = {}) = 0;
  // Closes the socket once what is queued is written.
  virtual void End() = 0;
};

// One browser session: the program on its pty, the viewer it is shown to
// (none while it waits, in the grace period, to be taken back), its timers.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The stream descriptor takes over the pty's master and closes it, at the latest when the
  // session is destroyed.
  Session(Server& server, asio::io_context& io, std::string user, std::string sign_in, std::string token,
          PtyStarted started)
      : server_(server),
        user_(std::move(user)),
        sign_in_(std::move(sign_in)),
        token_(std::move(token)),
        pid_(started.pid),
        pty_(io, started.master),
        grace_(io),
        idle_(io),
        kill_(io) {}

  const std::string& User() const { return user_; }
  const std::string& SignInId() const { return sign_in_; }
  const std::string& Token() const { return token_; }
  pid_t Pid() const { return pid_; }
  bool Ending() const { return ending_; }

  void Begin();
  void Attach(const std::shared_ptr<Viewer>& viewer, bool resumed);
  void Detach(const Viewer* viewer);
  void Input(std::string bytes, std::function<void()> written);
  // The size in cells, and the text area in pixels when the page says (0: not known).
  void Resize(int columns, int rows, int width, int height);
  void Ack(std::size_t bytes);
  void HangUp(std::string_view reason);
  void Reaped(int status);

 private:
  void ReadPty();
  void WriteInput();
  void RestartIdle();
  void Sweep();
  void Finish();
  std::string LogName() const { return "user=" + user_ + " pid=" + std::to_string(pid_); }

  Server& server_;
  std::string user_;
  std::string sign_in_;
  std::string token_;
  pid_t pid_;
  asio::posix::stream_descriptor pty_;
  asio::steady_timer grace_;
  asio::steady_timer idle_;
  asio::steady_timer kill_;
  // Weak, because the connection holds the session by a shared pointer: a strong pointer back
  // would keep both alive for good.
  std::weak_ptr<Viewer> viewer_;
  // Output bytes handed to the present viewer and not yet acknowledged by its page.
  std::size_t unacked_ = 0;
  // A read into buffer_ is under way; there is one buffer, so there may be one read.
  bool reading_ = false;
  // A chunk of output is with a viewer and its callback has not run yet.
  bool sending_ = false;
  bool pty_open_ = true;
  // Input in the order it came, each with the callback that lets its connection read on. While
  // writing_ is set the front entry is in use by the write and must stay in place.
  std::deque<std::pair<std::string, std::function<void()>>> input_;
  bool writing_ = false;
  bool ending_ = false;
  std::string reason_;
  bool reaped_ = false;
  int status_ = 0;
  bool killed_ = false;
  bool finished_ = false;
  unsigned short rows_ = 25, columns_ = 80;
  std::array<char, kPtyChunk> buffer_{};
};

// The connections open, per address and in all; shared with each
// connection's slot, which may outlive the server at the end.
struct ConnectionCounts {
  // An address is erased when its count falls to zero, so the map holds just the addresses
  // connected now.
  std::map<std::string, int> per_address;
  int total = 0;
};

// A connection's place in the counts, given back when the connection goes.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(std::shared_ptr<ConnectionCounts> counts, std::string address)
      : counts_(std::move(counts)), address_(std::move(address)) {
    ++counts_->per_address[address_];
    ++counts_->total;
  }
  // counts_ is still null here, so the Release inside the assignment does nothing.
  ConnectionSlot(ConnectionSlot&& other) noexcept { *this = std::move(other); }
  // Gives back the place held so far, then empties the source, so that a place which moves from
  // Accept to the HTTP and WebSocket connections is given back once.
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
    Release();
    counts_ = std::move(other.counts_);
    other.counts_.reset();
    address_ = std::move(other.address_);
    return *this;
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot() { Release(); }
  const std::string& Address() const { return address_; }

 private:
  void Release() {
    if (!counts_) return;
    if (--counts_->per_address[address_] <= 0) counts_->per_address.erase(address_);
    --counts_->total;
    counts_.reset();
  }
  std::shared_ptr<ConnectionCounts> counts_;
  std::string address_;
};

// What a WebSocket upgrade was granted: whose sign-in, and which session to take back.
struct Grant {
  std::string user;
  std::string sign_in;
  // Null for a new session. The shared pointer keeps the object valid during the handshake, though
  // the session may begin to end meanwhile.
  std::shared_ptr<Session> resume;
};

// Owns the listener, the sign-ins and the sessions. Its handlers capture a plain this, so it must
// live until the event loop has returned.
class Server {
 public:
  Server(asio::io_context& io, ServerStart start)
      : io_(io),
        settings_(std::move(start.settings)),
        program_(std::move(start.program)),
        users_(std::move(start.users)),
        port_file_(std::move(start.port_file)),
        acceptor_(io),
        signals_(io, SIGTERM, SIGINT),
        children_(io, SIGCHLD),
        hasher_(1),
        by_address_(4096, settings_.free_failures, settings_.longest_wait),
        by_user_(4096, settings_.free_failures, settings_.longest_wait),
        sign_ins_(static_cast<std::size_t>(settings_.sign_ins_max), settings_.sign_in_lifetime),
        stop_deadline_(io) {}

  // Waits for the hash checks still queued: they post to io_ through this object.
  ~Server() { hasher_.join(); }

  bool Start(std::string& error);
  const Settings& Config() const { return settings_; }
  bool Stopping() const { return stopping_; }

  void Handle(Request request, bool tls, const std::string& address, std::function<void(Response)> reply);
  // The refusal of a WebSocket upgrade, or nullopt with `grant` filled in.
  std::optional<Response> CheckUpgrade(const Request& request, bool tls, const std::string& address,
                                       Grant& grant);
  // The session a granted upgrade gets; null (and `error`) when none can be started.
  std::shared_ptr<Session> OpenSession(const Grant& grant, bool& resumed, std::string& error);
  void Forget(const Session& session);

 private:
  void Accept();
  template <class Stream>
  void Serve(Stream stream, ConnectionSlot slot, bool tls);
  void OnSignal(int sig);
  void WaitChildren();
  void ReapAll();
  void CheckStopped();
  // When `later` comes back true the returned response is an empty filler, and `reply` is called
  // from a later handler instead.
  Response Login(Request& request, bool tls, const std::string& address,
                 const std::function<void(Response)>& reply, bool& later);
  int SessionsOf(const std::string& user) const;
  std::string FolderOf(const std::string& user) const;
  std::vector<std::string> Environment(const std::string& user) const;

  asio::io_context& io_;
  std::optional<ssl::context> tls_;  // made only for TLS: OpenSSL's set-up costs memory
  Settings settings_;
  std::string program_;
  UsersRead users_;
  std::string port_file_;
  tcp::acceptor acceptor_;
  asio::signal_set signals_;
  asio::signal_set children_;
  asio::thread_pool hasher_;
  // Counted up in Login and down in the posted result, both on the loop's thread, so it needs no
  // lock.
  std::size_t hashing_ = 0;
  FailureLimiter by_address_;
  FailureLimiter by_user_;
  SignIns sign_ins_;
  std::shared_ptr<ConnectionCounts> connections_ = std::make_shared<ConnectionCounts>();
  // The owning reference to a session; an entry stays, and counts towards the limits, until Finish
  // calls Forget.
  std::map<std::string, std::shared_ptr<Session>> sessions_;  // by token
  // Leads from a reaped pid to its session. Orphans that a session leaves behind are not in it.
  std::map<pid_t, std::weak_ptr<Session>> by_pid_;
  bool stopping_ = false;
  asio::steady_timer stop_deadline_;
};

// ---------------------------------------------------------------------------
// WebSocket connections.

template <class Stream>
class WsConnection : public Viewer, public std::enable_shared_from_this<WsConnection<Stream>> {
 public:
  // The buffer may hold a little more than message_max, so that an oversized message runs into the
  // message limit set in Start and not into a full buffer.
  WsConnection(Server& server, Stream stream, ConnectionSlot slot)
      : server_(server),
        ws_(std::move(stream)),
        slot_(std::move(slot)),
        in_(server.Config().message_max + 1024) {}

  void Start(Request request, Grant grant) {
    grant_ = std::move(grant);
    request_ = std::move(request);
    const Settings& s = server_.Config();
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket's own timeouts from here on
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = s.request_timeout;
    timeout.idle_timeout = 2 * s.ping_interval;  // a ping after one interval of silence, closed after two
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(s.message_max);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "kelvorn-web");
      response.set(http::field::cache_control, "no-store");
    }));
    // The session is opened only after the handshake has succeeded, so a failed one starts no
    // program.
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->Opened();
    });
  }

  // Queues the message for Write. On a closed connection the callback runs at once; otherwise the
  // session's sending_ would stay set and stop its output even for the next viewer.
  void Send(bool binary, std::string bytes, std::function<void()> sent) override {
    if (closed_) {
      if (sent) sent();
      return;
    }
    out_.push_back(Out{binary, std::move(bytes), std::move(sent)});
    Write();
  }

  // With messages still queued or in flight, this only marks the connection, and Written closes it
  // after the last one.
  void End() override {
    closing_ = true;
    if (!writing_ && out_.empty()) Close();
  }

 private:
  struct Out {
    bool binary;
    std::string bytes;
    std::function<void()> sent;
  };

  void Opened() {
    bool resumed = false;
    std::string error;
    session_ = server_.OpenSession(grant_, resumed, error);
    // Without this the connection would go on holding a resumed session after Gone has let go of
    // session_.
    grant_.resume.reset();
    if (!session_) {
      // 127 is the status a shell gives for a command it cannot run. session_ stays null and no
      // read is started, so Gone has nothing to detach.
      Send(false, R"({"type":"ended","reason":"exit","status":127})", {});
      End();
      return;
    }
    // Attach comes before the first read, so the message with the token is queued ahead of any
    // output and before input can arrive.
    session_->Attach(this->shared_from_this(), resumed);
    Read();
  }

  void Read() {
    if (closed_) return;
    ws_.async_read(
        in_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::message_too_big)
        LogEvent("closed a WebSocket of " + slot_.Address() + ": a message over message_max");
      Gone();
      return;
    }
    std::string data = beast::buffers_to_string(in_.data());
    // async_read appends to the buffer: what is not consumed here would become the start of the
    // next message.
    in_.consume(in_.size());
    // After Gone this ends in Read, which returns at once on a closed connection.
    if (!session_) return Read();
    if (ws_.got_binary()) {
      // The next message is read once these keys are in the pty: a program
      // that does not read holds the page back, not the server's memory.
      session_->Input(std::move(data), [self = this->shared_from_this()] { self->Read(); });
      return;
    }
    Control(data);
    Read();
  }

  // A text message: {"type":"resize","cols":C,"rows":R} or {"type":"ack","bytes":N}.
  void Control(const std::string& text) {
    namespace pt = boost::property_tree;
    pt::ptree tree;
    try {
      std::istringstream in(text);
      pt::read_json(in, tree);
    } catch (const pt::json_parser_error&) {
      // Text that is not JSON is ignored and the connection stays open.
      return;
    }
    const std::string type = tree.get<std::string>("type", "");
    if (type == "resize") {
      // A missing or non-numeric field reads as 0: for the cells Resize then ignores the message,
      // for the pixels it means not known.
      session_->Resize(tree.get<int>("cols", 0), tree.get<int>("rows", 0), tree.get<int>("width", 0),
                       tree.get<int>("height", 0));
    } else if (type == "ack") {
      const long long bytes = tree.get<long long>("bytes", 0);
      // A negative count would turn into a huge size_t and clear the whole backlog, so only
      // positive ones pass.
      if (bytes > 0) session_->Ack(static_cast<std::size_t>(bytes));
    }
  }

  // Beast allows one write at a time, so writing_ holds the rest back. The bytes stay in
  // out_.front() until Written; a push to the back of a deque does not move them.
  void Write() {
    if (writing_ || out_.empty() || closed_) return;
    writing_ = true;
    ws_.binary(out_.front().binary);
    ws_.async_write(
        asio::buffer(out_.front().bytes),
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->Written(ec); });
  }

  void Written(beast::error_code ec) {
    writing_ = false;
    // Taken out before its callback runs, so that a callback which calls Send finds the queue in
    // order. If that Send began a write, the Write below returns at once.
    Out done = std::move(out_.front());
    out_.pop_front();
    if (done.sent) done.sent();
    if (ec) {
      Gone();
      return;
    }
    if (!out_.empty()) {
      Write();
    } else if (closing_) {
      Close();
    }
  }

  // Gone runs whether or not the closing handshake succeeds, so a page that has vanished is
  // detached as well.
  void Close() {
    if (closed_) return;
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](beast::error_code) { self->Gone(); });
  }

  // The one way out, reached from a failed read, a failed write or a finished close; the first
  // call does the work. closed_ is set before any callback runs, so a Send from one of them
  // returns instead of filling the queue again.
  void Gone() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // What waits is dropped (its senders told); a write in flight ends by itself.
    const std::size_t keep = writing_ ? 1 : 0;
    while (out_.size() > keep) {
      Out dropped = std::move(out_.back());
      out_.pop_back();
      if (dropped.sent) dropped.sent();
    }
    // Detach compares the viewer, so when a page was replaced by another, the old connection's
    // going starts no grace period.
    if (session_) session_->Detach(this);
    session_.reset();
  }

  Server& server_;
  websocket::stream<Stream> ws_;
  ConnectionSlot slot_;
  beast::flat_buffer in_;
  Request request_;
  Grant grant_;
  std::shared_ptr<Session> session_;
  std::deque<Out> out_;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------
// HTTP connections: requests read by Beast's parser within the header and
// body limits and the request time-out, one at a time.

template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Server& server, Stream stream, ConnectionSlot slot, bool tls)
      : server_(server), stream_(std::move(stream)), slot_(std::move(slot)), tls_(tls) {}

  // Starts the next request with a fresh parser, since a Beast parser serves one message. buffer_
  // is kept, because it may already hold the start of the following request. The time-out covers
  // the wait for a request as well as its header and body.
  void Read() {
    const Settings& s = server_.Config();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(s.header_max));
    parser_->body_limit(s.body_max);
    beast::get_lowest_layer(stream_).expires_after(s.request_timeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::body_limit) {
      // The parser has no complete request to give, so the answer is built from an empty HTTP/1.1
      // one.
      Request bare;
      bare.version(11);
      const bool header = ec == http::error::header_limit;
      Response response = MakeResponse(
          bare, header ? http::status::request_header_fields_too_large : http::status::payload_too_large,
          tls_, JsonError(header ? "The request's header is too large." : "The request is too large."));
      // The rest of the oversized request is still unread on the stream and would be taken for the
      // next request, so the connection ends here.
      response.keep_alive(false);
      LogEvent("refused a request of " + slot_.Address() + ": " + (header ? "header" : "body") +
               " too large");
      Write(std::move(response));
      return;
    }
    if (ec) return;  // closed, timed out (the stream's time-out closed the socket), or not HTTP
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) {
      Grant grant;
      if (auto refusal = server_.CheckUpgrade(request, tls_, slot_.Address(), grant)) {
        refusal->keep_alive(false);
        Write(std::move(*refusal));
        return;
      }
      // From here the stream and the connection's place belong to the WsConnection. This object
      // must not use them again, and goes when its handler returns.
      auto ws = std::make_shared<WsConnection<Stream>>(server_, std::move(stream_), std::move(slot_));
      ws->Start(std::move(request), std::move(grant));
      return;
    }
    // The answer may come much later, as for a sign-in; the shared pointer in the callback keeps
    // the connection alive until then. No other request is read before the answer is written.
    server_.Handle(
        std::move(request), tls_, slot_.Address(),
        [self = this->shared_from_this()](Response response) { self->Write(std::move(response)); });
  }

  void Write(Response response) {
    // The write refers to the response until it completes, so a member holds it rather than the
    // stack.
    response_ = std::make_shared<Response>(std::move(response));
    beast::get_lowest_layer(stream_).expires_after(server_.Config().request_timeout);
    http::async_write(
        stream_, *response_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
          // Once the server is stopping, no connection is kept for another request.
          const bool again = !ec && self->response_->keep_alive() && !self->server_.Stopping();
          self->response_.reset();
          if (again) {
            self->Read();
          } else {
            beast::error_code ignored;
            // Tells the client that nothing more comes; the socket itself closes when the last
            // handler lets go of this object.
            beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
          }
        });
  }

  Server& server_;
  Stream stream_;
  ConnectionSlot slot_;
  bool tls_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
};

// ---------------------------------------------------------------------------
// Sessions.

void Session::Begin() {
  RestartIdle();
  LogEvent("session start " + LogName());
}

// Makes the viewer the session's only one. A viewer already there is told "replaced" and closed;
// as viewer_ points elsewhere by the time it is gone, its Detach is ignored.
void Session::Attach(const std::shared_ptr<Viewer>& viewer, bool resumed) {
  if (auto old = viewer_.lock(); old && old != viewer) {
    old->Send(false, R"({"type":"ended","reason":"replaced","status":0})");
    old->End();
  }
  grace_.cancel();
  viewer_ = viewer;
  // The new page will not acknowledge bytes sent to the old one; counted on, they could hold the
  // output back for good.
  unacked_ = 0;
  // The token is what the page later gives as the resume parameter of an upgrade. The size is the
  // last one that Resize accepted, or 80 by 25.
  viewer->Send(false, "{\"type\":\"session\",\"token\":" + JsonString(token_) + ",\"resumed\":" +
                          (resumed ? "true" : "false") + ",\"cols\":" + std::to_string(columns_) +
                          ",\"rows\":" + std::to_string(rows_) + "}");
  if (resumed) {
    LogEvent("session resumed " + LogName());
    // A fresh page has a blank screen in its first modes. The shell, when it
    // has the terminal, sets its modes again and draws the whole screen when
    // continued; a program it runs meanwhile is left alone (the shell draws
    // all again when it is back).
    if (pty_open_ && ::tcgetpgrp(pty_.native_handle()) == pid_) ::kill(pid_, SIGCONT);
  }
  // If a chunk is still with the old viewer this does nothing, and that chunk's callback starts
  // the next read.
  ReadPty();
}

// Starts the grace period in which the same sign-in may take the session back. The program runs on
// meanwhile, but its output is not read.
void Session::Detach(const Viewer* viewer) {
  if (viewer_.lock().get() != viewer) return;
  viewer_.reset();
  if (ending_) return;
  LogEvent("session waiting " + LogName() + " (the page went; kept for " +
           std::to_string(server_.Config().grace_period.count()) + " s)");
  grace_.expires_after(server_.Config().grace_period);
  // Attach cancels the timer, which then reports an error and hangs nothing up. The weak pointer
  // keeps the wait from prolonging the session's life.
  grace_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (auto self = weak.lock(); self && !ec) self->HangUp("gone");
  });
}

// Reads one chunk if no read or send is under way, a viewer is there and the backlog is under
// unacked_max. Otherwise the output stays in the terminal, whose buffer fills until the program
// blocks in its write. Attach, Ack and the end of each send call this again, so whichever removes
// the last obstacle sets it going.
void Session::ReadPty() {
  if (reading_ || sending_ || !pty_open_ || viewer_.expired() || unacked_ >= server_.Config().unacked_max)
    return;
  reading_ = true;
  pty_.async_read_some(
      asio::buffer(buffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->reading_ = false;
        if (ec) {
          // EIO: no process holds the terminal any more; the end comes with the reaping.
          if (ec != asio::error::operation_aborted) self->pty_open_ = false;
          return;
        }
        auto viewer = self->viewer_.lock();
        if (!viewer) return;  // the bytes are lost with the page that went; the resume redraws
        // Set before Send, because on a closed connection Send runs the callback at once, and the
        // callback clears it.
        self->sending_ = true;
        self->unacked_ += n;
        // The bytes are copied, so the message does not depend on buffer_ or on the session's
        // life.
        viewer->Send(true, std::string(self->buffer_.data(), n), [weak = self->weak_from_this()] {
          if (auto me = weak.lock()) {
            me->sending_ = false;
            me->ReadPty();
          }
        });
      });
}

// Queues bytes for the program. When the terminal is closed they are dropped, but the callback
// still runs, so the connection goes on reading and notices when the page closes.
void Session::Input(std::string bytes, std::function<void()> written) {
  if (ending_ || !pty_open_) {
    written();
    return;
  }
  // Only input puts off the idle time-out; a program that just prints does not keep its session.
  RestartIdle();
  input_.emplace_back(std::move(bytes), std::move(written));
  WriteInput();
}

// Writes one entry at a time, whole and in order. The pty is non-blocking, so a program that does
// not read leaves the write pending without holding up the loop.
void Session::WriteInput() {
  if (writing_ || input_.empty()) return;
  if (ending_ || !pty_open_) {
    // No more can be written, yet each waiting callback has to run or its connection would stop
    // reading.
    while (!input_.empty()) {
      auto done = std::move(input_.front().second);
      input_.pop_front();
      if (done) done();
    }
    return;
  }
  writing_ = true;
  asio::async_write(pty_, asio::buffer(input_.front().first),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      auto done = std::move(self->input_.front().second);
                      self->input_.pop_front();
                      // A close by HangUp ends the pending write with an error too; the call below
                      // then empties the queue.
                      if (ec) self->pty_open_ = false;
                      if (done) done();
                      self->WriteInput();
                    });
}

// Takes a new size from the page. A size out of range is ignored as a whole, and the limits keep
// the values well within an unsigned short. Pixels are passed on only as a pair: 800 by 0 becomes
// 0 by 0, not known.
void Session::Resize(int columns, int rows, int width, int height) {
  if (columns < 1 || columns > 500 || rows < 1 || rows > 300 || !pty_open_) return;
  columns_ = static_cast<unsigned short>(columns);
  rows_ = static_cast<unsigned short>(rows);
  const bool pixels = width > 0 && width <= 20000 && height > 0 && height <= 20000;
  SetWindowSize(pty_.native_handle(), rows_, columns_, pixels ? static_cast<unsigned short>(width) : 0,
                pixels ? static_cast<unsigned short>(height) : 0);
}

void Session::Ack(std::size_t bytes) {
  // Clamped at zero: an acknowledgement of 5000 with 3000 outstanding gives 0, where a plain
  // subtraction would wrap to a huge number and stop the output.
  unacked_ = bytes >= unacked_ ? 0 : unacked_ - bytes;
  ReadPty();
}

// Begins the idle time anew; an idle_timeout of zero turns it off. expires_after cancels the
// earlier wait, which then reports an error and does nothing.
void Session::RestartIdle() {
  const auto idle = server_.Config().idle_timeout;
  if (idle.count() == 0) return;
  idle_.expires_after(idle);
  idle_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    if (auto self = weak.lock(); self && !ec) self->HangUp("idle");
  });
}

// Begins the end of the session, whether for a page that went, idleness, sign-out, shutdown or the
// program's own exit. The first reason stays and later calls do nothing. The session is finished
// only when its leader has been reaped and Sweep finds it empty, or after the SIGKILL.
void Session::HangUp(std::string_view reason) {
  if (ending_) return;
  ending_ = true;
  reason_ = std::string(reason);
  grace_.cancel();
  idle_.cancel();
  // The terminal goes first: what the programs still write fails at once
  // instead of waiting for a reader, and the terminal's own hang-up reaches
  // its foreground; then SIGHUP to every process of the session.
  beast::error_code ignored;
  pty_.close(ignored);
  pty_open_ = false;
  SignalSession(pid_, SIGHUP);
  // A stopped process acts on its SIGHUP only once it is continued.
  SignalSession(pid_, SIGCONT);
  kill_.expires_after(server_.Config().hangup_grace);
  // The shared pointer keeps the session alive until the timer fires or is cancelled. If the
  // leader is not reaped yet at the SIGKILL, its reaping leads through Sweep, which sees killed_
  // and finishes.
  kill_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    SignalSession(self->pid_, SIGKILL);
    self->killed_ = true;
    if (self->reaped_) self->Finish();
  });
  // True only when Reaped made this call; otherwise the sweeping waits for the leader's end.
  if (reaped_) Sweep();
}

// Takes the leader's wait status from ReapAll, which removes the pid from its map first, so this
// runs once for a session.
void Session::Reaped(int status) {
  reaped_ = true;
  status_ = status;
  // A program that ended by itself is hung up as any other session is, for
  // whatever it left behind; the hang-up then sweeps.
  if (ending_) {
    Sweep();
  } else {
    HangUp("exit");
  }
}

// The leader has been reaped: the session ends as soon as nothing of it is
// left (or the SIGKILL has been sent).
void Session::Sweep() {
  if (SessionProcesses(pid_) == 0 || killed_) {
    kill_.cancel();
    Finish();
  } else {
    // Looked at again shortly: the processes that got SIGHUP are ending.
    auto again = std::make_shared<asio::steady_timer>(grace_.get_executor(), 50ms);
    // The handler holds its own timer, which would otherwise be destroyed, and the wait cancelled,
    // on return. The kill timer may finish the session in between, hence the check of finished_.
    again->async_wait([self = shared_from_this(), again](beast::error_code) {
      if (!self->finished_) self->Sweep();
    });
  }
}

// Reports the end and has the server drop the session. It can be reached from both Sweep and the
// kill timer, so finished_ lets it through once, and it waits for reaped_ because it needs the
// status.
void Session::Finish() {
  if (finished_ || !reaped_) return;
  finished_ = true;
  kill_.cancel();
  // The page knows no "gone" and is told "exit"; the log keeps the real reason.
  const std::string reason = reason_ == "gone" ? "exit" : reason_;
  LogEvent("session end " + LogName() + " reason=" + reason_ + " status=" + StatusText(status_));
  if (auto viewer = viewer_.lock()) {
    viewer->Send(false, "{\"type\":\"ended\",\"reason\":" + JsonString(reason) +
                            ",\"status\":" + std::to_string(StatusNumber(status_)) + "}");
    // End closes after the queue is written, so the message above still goes out.
    viewer->End();
  }
  viewer_.reset();
  server_.Forget(*this);
}

// ---------------------------------------------------------------------------
// The server.

bool Server::Start(std::string& error) {
  if (settings_.Tls()) {
    tls_.emplace(ssl::context::tls_server);
    tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                      ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // States the lowest version outright, beside the options above that switch the older protocols
    // off.
    SSL_CTX_set_min_proto_version(tls_->native_handle(), TLS1_2_VERSION);
    beast::error_code ec;
    tls_->use_certificate_chain_file(settings_.tls_certificate, ec);
    if (ec) {
      error = settings_.tls_certificate + ": not a certificate chain (" + ec.message() + ")";
      return false;
    }
    // The key is loaded after the certificate, so that OpenSSL can compare the two here rather
    // than at the first handshake.
    tls_->use_private_key_file(settings_.tls_key, ssl::context::pem, ec);
    if (ec) {
      error = settings_.tls_key + ": not the certificate's private key (" + ec.message() + ")";
      return false;
    }
  }
  beast::error_code ec;
  tcp::resolver resolver(io_);
  auto endpoints = resolver.resolve(settings_.address, std::to_string(settings_.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) {
    error = settings_.address + ": not an address to listen on (" + ec.message() + ")";
    return false;
  }
  // Only the first address found is listened on, even if a name resolves to both an IPv6 and an
  // IPv4 one.
  const tcp::endpoint endpoint = *endpoints.begin();
  acceptor_.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while connections of the one before are still in TIME_WAIT.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + settings_.address + " port " + std::to_string(settings_.port) + ": " +
            ec.message();
    return false;
  }
  // Asked of the socket, since a configured port of 0 lets the system choose one.
  const unsigned short port = acceptor_.local_endpoint().port();
  if (!port_file_.empty()) {
    // Written beside its place and renamed, so a reader finds either no new file or the whole
    // number. The socket already listens by then, so a client that reads the port can connect.
    const std::string temporary = port_file_ + ".new";
    std::ofstream out(temporary);
    out << port << "\n";
    out.close();
    if (!out || std::rename(temporary.c_str(), port_file_.c_str()) != 0) {
      error = port_file_ + ": cannot write the port there: " + std::strerror(errno);
      return false;
    }
  }
  // Orphans of the sessions become this process's children, reaped here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  signals_.async_wait([this](beast::error_code e, int sig) {
    if (!e) OnSignal(sig);
  });
  WaitChildren();
  LogEvent(std::string("listening on ") + (settings_.Tls() ? "https://" : "http://") +
           (endpoint.address().is_v6() ? "[" + settings_.address + "]" : settings_.address) + ":" +
           std::to_string(port) + " port=" + std::to_string(port));
  Accept();
  return true;
}

// Takes one connection and then waits for the next; each way through calls it again except when
// the acceptor is closed or the server stops.
void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || stopping_) return;
      // Out of descriptors, say: try again shortly rather than spin.
      auto wait = std::make_shared<asio::steady_timer>(io_, 100ms);
      wait->async_wait([this, wait](beast::error_code) { Accept(); });
      return;
    }
    beast::error_code peer_error;
    const auto peer = socket.remote_endpoint(peer_error);
    // A peer that is gone already has no address; all such connections are counted together under
    // "?".
    const std::string address = peer_error ? std::string("?") : peer.address().to_string();
    const auto open = connections_->per_address.find(address);
    // The counts do not include this connection yet, so with a limit of 10 per address the
    // eleventh is refused.
    if (connections_->total >= settings_.connections_total ||
        (open != connections_->per_address.end() && open->second >= settings_.connections_per_address)) {
      LogEvent("refused a connection of " + address + ": too many connections");
      socket.close(peer_error);
      Accept();
      return;
    }
    // Taken before the TLS handshake, so that clients which never finish one count towards the
    // limits as well.
    ConnectionSlot slot(connections_, address);
    if (settings_.Tls()) {
      beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls_);
      auto holder = std::make_shared<std::pair<beast::ssl_stream<beast::tcp_stream>, ConnectionSlot>>(
          std::move(stream), std::move(slot));
      beast::get_lowest_layer(holder->first).expires_after(settings_.request_timeout);
      holder->first.async_handshake(ssl::stream_base::server, [this, holder](beast::error_code e) {
        // A failed or timed-out handshake drops the holder, which closes the socket and gives the
        // place back.
        if (e) return;
        Serve(std::move(holder->first), std::move(holder->second), true);
      });
    } else {
      Serve(beast::tcp_stream(std::move(socket)), std::move(slot), false);
    }
    Accept();
  });
}

// No list of connections is kept: the pending handlers hold the object, and it goes with the last
// of them.
template <class Stream>
void Server::Serve(Stream stream, ConnectionSlot slot, bool tls) {
  std::make_shared<HttpConnection<Stream>>(*this, std::move(stream), std::move(slot), tls)->Read();
}

void Server::OnSignal(int sig) {
  // The signals are waited for once, so a second SIGTERM does not start the stopping again.
  if (stopping_) return;
  stopping_ = true;
  LogEvent(std::string("stopping (") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") + "): hanging up " +
           std::to_string(sessions_.size()) + " sessions");
  beast::error_code ignored;
  acceptor_.close(ignored);
  // The loop runs over a copy, so it does not matter whether a hang-up erases from sessions_ by
  // way of Finish and Forget.
  std::vector<std::shared_ptr<Session>> all;
  for (auto& [token, session] : sessions_) all.push_back(session);
  for (auto& session : all) session->HangUp("shutdown");
  // Whatever is left after the hang-up's grace and the SIGKILL: the server ends all the same.
  stop_deadline_.expires_after(settings_.hangup_grace + 2s);
  // With a hangup_grace of 5 s the loop is stopped after 7 s at the latest.
  stop_deadline_.async_wait([this](beast::error_code ec) {
    if (!ec) io_.stop();
  });
  // Without sessions no Forget will come, so the end has to be checked for here.
  CheckStopped();
}

void Server::CheckStopped() {
  if (stopping_ && sessions_.empty()) {
    // The last messages go out, then the loop ends.
    auto last = std::make_shared<asio::steady_timer>(io_, 100ms);
    last->async_wait([this, last](beast::error_code) { io_.stop(); });
  }
}

void Server::WaitChildren() {
  children_.async_wait([this](beast::error_code ec, int) {
    if (ec) return;
    ReapAll();
    WaitChildren();
  });
}

// Several children that end close together may raise a single SIGCHLD, so this collects until
// waitpid reports none ended (0) or no children at all (-1).
void Server::ReapAll() {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) break;
    const auto found = by_pid_.find(pid);
    if (found == by_pid_.end()) continue;  // an orphan of a session
    auto session = found->second.lock();
    // Erased before Reaped is called, because that may lead to Forget, which changes the same map
    // and would leave the iterator dangling.
    by_pid_.erase(found);
    if (session) session->Reaped(status);
  }
}

// Lets go of the map's reference, which may be the last but the caller's: whoever leads here must
// hold a shared pointer of its own until it returns.
void Server::Forget(const Session& session) {
  by_pid_.erase(session.Pid());
  sessions_.erase(session.Token());
  CheckStopped();
}

// Sessions that are ending still count until they are forgotten.
int Server::SessionsOf(const std::string& user) const {
  int count = 0;
  for (const auto& [token, session] : sessions_)
    if (session->User() == user) ++count;
  return count;
}

// With per_user_folders, a folder of "/srv/kv" and the user "ann" give "/srv/kv/ann". It is not
// created here; if it is missing, StartOnPty reports it.
std::string Server::FolderOf(const std::string& user) const {
  return settings_.per_user_folders ? settings_.folder + "/" + user : settings_.folder;
}

// The program's whole environment: nothing of the server's own is passed on. A printers entry of
// port P and target T is added as KELVORN_P=T.
std::vector<std::string> Server::Environment(const std::string& user) const {
  std::vector<std::string> env = {
      "TERM=xterm-256color",    "COLORTERM=truecolor",
      "LANG=" + settings_.lang, "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + FolderOf(user), "USER=" + user,
      "LOGNAME=" + user,
  };
  for (const auto& [port, target] : settings_.printers) env.push_back("KELVORN_" + port + "=" + target);
  return env;
}

std::optional<Response> Server::CheckUpgrade(const Request& request, bool tls, const std::string& address,
                                             Grant& grant) {
  const auto refuse = [&](http::status status, std::string_view why, std::string_view text) {
    LogEvent("refused a session of " + address + ": " + std::string(why));
    return MakeResponse(request, status, tls, JsonError(text));
  };
  if (stopping_) return refuse(http::status::service_unavailable, "stopping", "The server is stopping.");
  if (TargetPath(request.target()) != "/ws" || request.method() != http::verb::get)
    return MakeResponse(request, http::status::not_found, tls, JsonError("Not found."));
  const auto cookie = CookieValue(request[http::field::cookie], kCookieName);
  const SignIns::SignIn* sign_in = cookie ? sign_ins_.Find(*cookie, Clock::now()) : nullptr;
  if (!sign_in) return refuse(http::status::unauthorized, "not signed in", "Sign in first.");
  // Browsers send the cookie with a WebSocket upgrade from any site's page and do not apply their
  // same-origin rule to it, so the origin is compared here.
  if (!SameOrigin(request[http::field::origin], request[http::field::host], tls, settings_.origins))
    return refuse(http::status::forbidden,
                  "Origin " + LogSafe(request[http::field::origin]) + " is not this server's",
                  "This page is not the server's own.");
  grant.user = sign_in->user;
  grant.sign_in = sign_in->id;
  if (const std::string token = QueryValue(request.target(), "resume"); !token.empty()) {
    const auto found = sessions_.find(token);
    // The token alone does not do: it must belong to the same sign-in. An unknown or ending
    // session is no error; the page simply gets a new one, if the limits allow.
    if (found != sessions_.end() && found->second->SignInId() == grant.sign_in && !found->second->Ending()) {
      grant.resume = found->second;
      return std::nullopt;
    }
  }
  // Reached only for a new session; one taken back is counted already.
  if (SessionsOf(grant.user) >= settings_.sessions_per_user)
    return refuse(http::status::too_many_requests, "user " + grant.user + " has sessions_per_user sessions",
                  "You have as many sessions as you may: end one first.");
  if (static_cast<int>(sessions_.size()) >= settings_.sessions_total)
    return refuse(http::status::too_many_requests, "sessions_total sessions run",
                  "The server has as many sessions as it may.");
  return std::nullopt;
}

std::shared_ptr<Session> Server::OpenSession(const Grant& grant, bool& resumed, std::string& error) {
  if (stopping_) {
    error = "stopping";
    return nullptr;
  }
  // Checked again, because the session may have begun to end during the handshake. In that case a
  // new one is started.
  if (grant.resume && !grant.resume->Ending()) {
    resumed = true;
    return grant.resume;
  }
  // Several upgrades can pass CheckUpgrade before the first of them opens its session, so the
  // limits are applied again at the point where one is made.
  if (SessionsOf(grant.user) >= settings_.sessions_per_user ||
      static_cast<int>(sessions_.size()) >= settings_.sessions_total) {
    error = "too many sessions";
    return nullptr;
  }
  PtyProgram what;
  what.program = program_;
  what.folder = FolderOf(grant.user);
  what.env = Environment(grant.user);
  PtyStarted started = StartOnPty(what);
  if (started.master < 0) {
    error = started.error;
    LogEvent("session not started user=" + grant.user + ": " + started.error);
    return nullptr;
  }
  const std::string token = RandomToken();
  auto session = std::make_shared<Session>(*this, io_, grant.user, grant.sign_in, token, started);
  sessions_[token] = session;
  // Entered before ReapAll, which would otherwise take the program's end for an orphan's and lose
  // its status. The SIGCHLD handler runs on this same thread and cannot come in between.
  by_pid_[started.pid] = session;
  session->Begin();
  ReapAll();  // a program that ended at once
  return session;
}

// Answers a sign-in at once when it is refused early; otherwise it hands the password to the
// hashing thread and sets `later`. The cheap checks come first, so a request that fails them costs
// no hash.
Response Server::Login(Request& request, bool tls, const std::string& address,
                       const std::function<void(Response)>& reply, bool& later) {
  if (request.method() != http::verb::post)
    return MakeResponse(request, http::status::method_not_allowed, tls, JsonError("Use POST."));
  if (!SameOrigin(request[http::field::origin], request[http::field::host], tls, settings_.origins)) {
    LogEvent("sign-in refused from=" + address + ": Origin " + LogSafe(request[http::field::origin]) +
             " is not this server's");
    return MakeResponse(request, http::status::forbidden, tls,
                        JsonError("This page is not the server's own."));
  }
  if (!request[http::field::content_type].starts_with("application/x-www-form-urlencoded"))
    return MakeResponse(request, http::status::unsupported_media_type, tls, JsonError("Send a form."));
  auto form = ParseForm(request.body());
  if (!form || !form->contains("user") || !form->contains("password"))
    return MakeResponse(request, http::status::bad_request, tls, JsonError("Send user and password."));
  const std::string user = (*form)["user"];
  std::string password = std::move((*form)["password"]);
  // The form holds its own copies. The body is zeroed before the request is copied for the later
  // answer, so that copy carries no password.
  explicit_bzero(request.body().data(), request.body().size());
  const bool valid_name = ValidUserName(user);
  // Names that are not valid share one entry in the limiter, and their text stays out of the log.
  const std::string user_key = valid_name ? user : std::string("?");
  const std::string shown = valid_name ? user : std::string("?");
  const auto now = Clock::now();
  // The longer wait counts: 4 s for the address and 10 s for the user make 10 s.
  const auto wait = std::max(by_address_.Wait(address, now), by_user_.Wait(user_key, now));
  if (wait.count() > 0 || hashing_ >= kHashesInFlight) {
    // A refusal for a full hashing queue has a wait of 0, which is told as 1 second.
    const auto seconds = std::max<long long>(wait.count(), 1);
    LogEvent("sign-in refused user=" + shown + " from=" + address + ": too many tries");
    Response response = MakeResponse(
        request, http::status::too_many_requests, tls,
        JsonError("Too many sign-ins have failed: try again in " + std::to_string(seconds) + " seconds."));
    response.set(http::field::retry_after, std::to_string(seconds));
    explicit_bzero(password.data(), password.size());
    return response;
  }
  // The hash is checked on a thread of its own (yescrypt takes a while on
  // purpose); the answer comes back to the server's thread.
  std::optional<std::string> hash;
  // An unknown name leaves the hash empty but goes to the hashing thread all the same, with a null
  // pointer. The hash is copied, so that thread does not touch users_.
  if (valid_name)
    if (const auto found = users_.hashes.find(user); found != users_.hashes.end()) hash = found->second;
  ++hashing_;
  later = true;
  auto shared_request = std::make_shared<Request>(request);
  // The hashing thread works on captured copies alone; the limiters, the sign-ins and the
  // connection are touched only in the handler posted back to the loop.
  asio::post(hasher_, [this, shared_request, tls, address, user, user_key, shown, hash,
                       password = std::move(password), reply]() mutable {
    const bool right = CheckPassword(password, hash ? &*hash : nullptr);
    explicit_bzero(password.data(), password.size());
    asio::post(io_, [this, shared_request, tls, address, user, user_key, shown, right, reply] {
      --hashing_;
      // Taken anew, since the request may have waited in the queue: the penalty and the sign-in's
      // lifetime run from the result.
      const auto then = Clock::now();
      if (right) {
        by_address_.Succeed(address);
        by_user_.Succeed(user_key);
        const std::string token = sign_ins_.Add(user, then);
        LogEvent("sign-in user=" + user + " from=" + address);
        Response response = MakeResponse(*shared_request, http::status::no_content, tls);
        response.set(http::field::set_cookie, SessionCookie(token, settings_.sign_in_lifetime, tls));
        reply(std::move(response));
        return;
      }
      by_address_.Fail(address, then);
      by_user_.Fail(user_key, then);
      LogEvent("sign-in refused user=" + shown + " from=" + address + ": wrong user name or password");
      // The refusal is slowed a little more, whatever the hash cost.
      auto pause = std::make_shared<asio::steady_timer>(io_, 500ms);
      // A timer and not a sleep, so other connections are served meanwhile. hashing_ is already
      // counted down, so the pause takes no place in the queue.
      pause->async_wait([pause, shared_request, tls, reply](beast::error_code) {
        reply(MakeResponse(*shared_request, http::status::unauthorized, tls, std::string(kWrongSignIn)));
      });
    });
  });
  return Response{};
}

// Routes a request by its path and answers each one once, through `reply`. Sign-in and sign-out
// need POST and the server's own origin; what follows them takes GET only.
void Server::Handle(Request request, bool tls, const std::string& address,
                    std::function<void(Response)> reply) {
  const std::string path(TargetPath(request.target()));
  if (path == "/api/login") {
    bool later = false;
    Response response = Login(request, tls, address, reply, later);
    if (!later) reply(std::move(response));
    return;
  }
  const auto cookie = CookieValue(request[http::field::cookie], kCookieName);
  if (path == "/api/logout") {
    if (request.method() != http::verb::post)
      return reply(MakeResponse(request, http::status::method_not_allowed, tls, JsonError("Use POST.")));
    if (!SameOrigin(request[http::field::origin], request[http::field::host], tls, settings_.origins))
      return reply(MakeResponse(request, http::status::forbidden, tls,
                                JsonError("This page is not the server's own.")));
    // Looked up before Remove, which takes the sign-in away; the name is for the log.
    std::string user;
    if (cookie)
      if (const auto* sign_in = sign_ins_.Find(*cookie, Clock::now())) user = sign_in->user;
    if (const std::string id = cookie ? sign_ins_.Remove(*cookie) : std::string(); !id.empty()) {
      LogEvent("sign-out user=" + user + " from=" + address);
      // Ends the sessions of this sign-in alone; those the same user began from another sign-in go
      // on. They are gathered first for the same reason as in OnSignal.
      std::vector<std::shared_ptr<Session>> theirs;
      for (auto& [token, session] : sessions_)
        if (session->SignInId() == id) theirs.push_back(session);
      for (auto& session : theirs) session->HangUp("signout");
    }
    Response response = MakeResponse(request, http::status::no_content, tls);
    // The cookie is cleared even if no sign-in belonged to it, so a stale one goes from the
    // browser.
    response.set(http::field::set_cookie, ClearedCookie(tls));
    return reply(std::move(response));
  }
  if (request.method() != http::verb::get)
    return reply(MakeResponse(request, http::status::method_not_allowed, tls, JsonError("Not allowed.")));
  if (path == "/api/state") {
    // Not being signed in is an ordinary answer here, with status 200, so the page can ask without
    // handling an error.
    const SignIns::SignIn* sign_in = cookie ? sign_ins_.Find(*cookie, Clock::now()) : nullptr;
    return reply(MakeResponse(request, http::status::ok, tls,
                              sign_in ? "{\"signedIn\":true,\"user\":" + JsonString(sign_in->user) + "}"
                                      : std::string(R"({"signedIn":false})")));
  }
  // The page's files need no sign-in, as the sign-in form has to load first.
  if (const StaticFile* file = FindStaticFile(path)) {
    Response response =
        MakeResponse(request, http::status::ok, tls, std::string(file->body), file->content_type);
    return reply(std::move(response));
  }
  reply(MakeResponse(request, http::status::not_found, tls, JsonError("Not found.")));
}

}  // namespace

// Runs the server until a signal stops it. Returns 1 if it could not start and 0 after a stop,
// including one where the deadline cut the hang-ups short.
int RunServer(ServerStart start) {
  ::signal(SIGPIPE, SIG_IGN);
  asio::io_context io(1);
  // Declared after io and so destroyed before it: the destructor's join may still have hash checks
  // posting to io.
  Server server(io, std::move(start));
  std::string error;
  if (!server.Start(error)) {
    LogEvent(error);
    return 1;
  }
  // Returns when CheckStopped or the stop deadline stops the loop.
  io.run();
  LogEvent("stopped");
  return 0;
}

}  // namespace kv::web
