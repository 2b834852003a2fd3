// Telemetry against real local endpoints: one that records what it receives
// (HTTPS, test authority), one that is down, one that answers 500 and one that
// stalls until the test lets it go.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <netinet/in.h>

#include <condition_variable>
#include <set>
#include <thread>

#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "net/http_client.hpp"
#include "support/capture.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"
#include "telemetry/telemetry.hpp"

using namespace qv;
using namespace qv::telemetry;
using namespace std::chrono_literals;

namespace {

// Shaped like an API key, so a search for it, or just for "sk-", in messages and request bodies
// shows whether such a value got through.
const std::string kCanary = "sk-qvcanary0123456789abcdefghijklmnop";
const std::string kUserName = "Zhang.Wei.Canary";

// Debug lines of the telemetry logger while alive.
class DebugLines {
 public:
  // The sink keeps the last 200 lines in memory. It is added to the logger next to the sinks
  // already there, so the normal log output goes on.
  DebugLines() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200)) {
    sink_->set_level(spdlog::level::debug);
    // The message alone, without time or level, so a test can look for the exact text.
    sink_->set_pattern("%v");
    log::get("telemetry")->sinks().push_back(sink_);
  }
  ~DebugLines() {
    auto& sinks = log::get("telemetry")->sinks();
    // Removes this object's own sink by comparing pointers and leaves the logger's others in
    // place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  bool has(const std::string& text) const {
    for (const auto& line : sink_->last_formatted())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // The kept lines as one text, shown when an expectation fails.
  std::string all() const {
    std::string out;
    for (const auto& line : sink_->last_formatted()) out += line;
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Waits (bounded) until the condition holds; the caller asserts the result.
template <class F>
bool eventually(F condition) {
  // At most 200 pauses of 50 ms, about ten seconds, and it ends as soon as the condition holds.
  // The condition is called many times, and once more for the result, so it must not change
  // anything.
  for (int i = 0; i < 200 && !condition(); ++i) std::this_thread::sleep_for(50ms);
  return condition();
}

// An endpoint that keeps every body it receives.
struct RecordingEndpoint {
  test::LocalServer server{test::Scheme::https};
  mutable std::mutex mutex;
  std::vector<std::string> bodies;
  std::vector<std::string> content_types;

  RecordingEndpoint() {
    server.routes().Post("/events", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads while the test reads the lists, so both sides
      // take the lock.
      std::lock_guard lock(mutex);
      bodies.push_back(req.body);
      content_types.push_back(req.get_header_value("Content-Type"));
      // An answer in the 200s counts as delivered.
      res.status = 204;
    });
    server.start();
  }
  std::string url() const { return server.url("/events"); }
  std::vector<std::string> received() const {
    // Returns a copy made under the lock, so the caller can walk it while more requests come in.
    std::lock_guard lock(mutex);
    return bodies;
  }
  size_t events_received() const {
    size_t n = 0;
    // Each body is one batch, so the events are added up over all batches: bodies of 20 and 3
    // events give 23.
    for (const auto& body : received()) n += json::parse(body)["events"].size();
    return n;
  }
};

// An endpoint that holds every request until released.
struct StallingEndpoint {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> waiting{0};
  test::LocalServer server;

  StallingEndpoint() {
    server.routes().Post("/events", [this](const httplib::Request&, httplib::Response& res) {
      // Counted on arrival and never lowered, so the number is that of requests received so far,
      // including those the client has given up on.
      ++waiting;
      std::unique_lock lock(mutex);
      // The predicate makes the wait hold through spurious wake-ups and return at once if the
      // release came first. The 60-second bound keeps a handler from hanging for good when a test
      // never releases it.
      cv.wait_for(lock, 60s, [this] { return released; });
      res.status = 204;
    });
    server.start();
  }
  // Runs before the members are destroyed, so a held handler can return before its server is taken
  // down. The server is declared last and thus goes first, while the mutex and the condition
  // variable its handlers use still exist.
  ~StallingEndpoint() { release(); }
  void release() {
    std::lock_guard lock(mutex);
    // Stays true from here on, so requests that come after the release are answered without
    // waiting.
    released = true;
    cv.notify_all();
  }
};

// A port on 127.0.0.1 that nobody listens on.
std::string closed_endpoint() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so bind picks a free one and getsockname reads it back. Once the socket
  // is closed, connecting to that port is refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is stored in network byte order, so it is turned round before it is printed.
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/events";
}

struct Fixture {
  test::Sandbox box;
  std::shared_ptr<const net::HttpClient> http;

  Fixture() {
    Env env = box.env();
    // The recording endpoint's certificate comes from the test authority. The client reads this
    // variable when it is created, so it has to be in the environment before that.
    env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
    http = *net::HttpClient::create(net::general_client_options(), env);
  }

  // By default the timer is an hour away and plays no part in a test. The object comes back
  // without its sender started: events then leave only when a test calls flush().
  std::shared_ptr<Telemetry> make(const std::string& endpoint, bool enabled = true,
                                  std::chrono::milliseconds interval = 1h,
                                  std::chrono::milliseconds send_timeout = 5s) const {
    TelemetryOptions o;
    o.endpoint = endpoint;
    o.enabled = enabled;
    o.flush_interval = interval;
    o.send_timeout = send_timeout;
    return std::make_shared<Telemetry>(o, http);
  }
};

// The members are, in order, name, step, status, duration, error class and rule id. This
// combination is one the rules let through, so each tracked event really enters the queue.
TelemetryEvent env_check_pass() { return {"step_result", "env_check", "pass", 1200, std::nullopt, std::nullopt}; }

void track(Telemetry& t, int count) {
  for (int i = 0; i < count; ++i) t.track(env_check_pass());
}

}  // namespace

TEST(TelemetryRules, FlushIntervalHasAFloorOfFiveSeconds) {
  // Below the floor the configured number is raised, so 0 and 1 both give 5; from 5 upwards it is
  // used as it is.
  const std::pair<uint64_t, int64_t> cases[] = {{0, 5}, {1, 5}, {5, 5}, {6, 6}, {30, 30}};
  for (auto [configured, expected] : cases) EXPECT_EQ(flush_interval(configured).count(), expected) << configured;
  // The largest unsigned value doesn't fit a signed count of seconds. Converted carelessly it
  // would turn negative, and the timer would never rest.
  EXPECT_GT(flush_interval(UINT64_MAX).count(), 0);
}

TEST(TelemetryRules, EventReadingIsStrictWhereTheListsAre) {
  struct Case {
    const char* name;
    json input;
    bool readable;
  };
  // Reading checks types and the fixed lists for step and errorClass, but not the name: "x" is
  // readable here. Whether an event may be sent is decided separately by event_allowed.
  const Case cases[] = {
      {"name only", {{"name", "wizard_start"}}, true},
      {"unknown members ignored", {{"name", "x"}, {"extra", kCanary}}, true},
      {"all null", {{"name", "x"}, {"step", nullptr}, {"status", nullptr}, {"durationMs", nullptr},
                    {"errorClass", nullptr}, {"ruleId", nullptr}}, true},
      {"missing name", {{"step", "welcome"}}, false},
      {"step outside the list", {{"name", "step_result"}, {"step", kCanary}}, false},
      {"errorClass outside the list", {{"name", "step_result"}, {"errorClass", "bad"}}, false},
      {"negative duration", {{"name", "step_result"}, {"durationMs", -1}}, false},
      {"text duration", {{"name", "step_result"}, {"durationMs", "12"}}, false},
  };
  for (const auto& c : cases) {
    auto event = event_from_json(c.input);
    EXPECT_EQ(event.ok(), c.readable) << c.name;
    // The error text must not repeat the refused value, since it may be a key typed into the wrong
    // place.
    if (!event.ok()) EXPECT_EQ(event.error().text.find(kCanary), std::string::npos) << c.name;
  }
  auto read = event_from_json(json{{"name", "wizard_start"}, {"step", "welcome"}});
  // All six members are written, in a fixed order, with null for those the event does not have.
  EXPECT_EQ(to_json(*read).dump(),
            R"({"name":"wizard_start","step":"welcome","status":null,"durationMs":null,"errorClass":null,"ruleId":null})");
}

TEST(TelemetryRules, OnlyTheInterfacesEventsAreAllowed) {
  using E = TelemetryEvent;
  const std::nullopt_t none = std::nullopt;
  // A value can be right for one event and wrong for another. The error class "auth" passes with a
  // failed verify but not with an install, and a duration passes for step_result but not for
  // wizard_done.
  const std::pair<E, bool> cases[] = {
      {{"wizard_start", "welcome", none, none, none, none}, true},
      {{"step_result", "env_check", "warn", 10, none, none}, true},
      {{"step_result", "env_check", "skipped", 0, none, none}, true},
      {{"step_result", "install", "pass", none, none, none}, true},
      {{"step_result", "install", "fail", 5, none, none}, true},
      {{"step_result", "verify", "fail", 9, "auth", "GW"}, true},
      {{"step_result", "verify", "pass", 9, none, none}, true},
      {{"wizard_done", "done", "ok", none, none, none}, true},
      {{"wizard_done", "done", "fail", none, none, none}, true},
      // Free text in any member, or members that do not belong to the event.
      {{kCanary, "welcome", none, none, none, none}, false},
      {{"wizard_start", "welcome", kUserName, none, none, none}, false},
      {{"step_result", "verify", "fail", 9, "auth", kCanary}, false},
      {{"step_result", "verify", kCanary, 9, none, none}, false},
      {{"step_result", "install", "pass", 1, "auth", none}, false},
      {{"step_result", "env_check", "pass", 1, none, "A"}, false},
      {{"step_result", "configure", "pass", 1, none, none}, false},
      {{"step_result", none, "pass", 1, none, none}, false},
      {{"wizard_done", "done", "ok", 3, none, none}, false},
      {{"wizard_done", none, "ok", none, none, none}, false},
  };
  for (const auto& [event, allowed] : cases) EXPECT_EQ(event_allowed(event), allowed) << to_json(event).dump();
}

TEST(Telemetry, StatusFollowsEndpointAndOptIn) {
  Fixture f;
  RecordingEndpoint endpoint;
  // An endpoint of nothing but spaces counts as no endpoint.
  auto unconfigured = f.make("   ", true);
  TelemetryStatus s = unconfigured->status();
  EXPECT_FALSE(s.enabled);
  EXPECT_FALSE(s.configured);
  EXPECT_EQ(s.queued, 0u);
  EXPECT_EQ(s.session_id.size(), 36u);
  // Opting in has no effect without an endpoint, and events tracked in that state are not kept for
  // later.
  EXPECT_FALSE(unconfigured->set_enabled(true).enabled);
  track(*unconfigured, 3);
  EXPECT_EQ(unconfigured->status().queued, 0u);
  // rfind from position 0 only tests the beginning of the text; the session id after it differs
  // from one object to the next.
  EXPECT_EQ(to_json(s).dump().rfind(R"({"enabled":false,"configured":false,"queued":0,"sessionId":")", 0), 0u);

  auto opted_out = f.make(endpoint.url(), false);
  track(*opted_out, 3);
  EXPECT_EQ(opted_out->status().queued, 0u);
  EXPECT_TRUE(opted_out->set_enabled(true).enabled);
  // 15 stays below the 20 that trigger a send, so all of them can be seen waiting in the queue.
  track(*opted_out, 15);
  EXPECT_EQ(opted_out->status().queued, 15u);
  // Turning it off empties the queue at once, so the flush below has nothing to send even though
  // the endpoint would answer.
  TelemetryStatus off = opted_out->set_enabled(false);
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.queued, 0u);
  opted_out->flush();
  EXPECT_EQ(endpoint.server.hits(), 0);  // discarded events are never sent
}

// The preset's "enabled": false is off even with an endpoint: the page must ask
// first. Read as the program reads it at start, and through the program itself.
TEST(Telemetry, PresetThatSaysOffIsOffWhateverTheEndpoint) {
  TelemetryConfig off{false, "https://telemetry.quillmarsh.example/v1/events", 60};
  EXPECT_FALSE(options_from_config(off).enabled);
  TelemetryConfig on{true, "https://telemetry.quillmarsh.example/v1/events", 60};
  EXPECT_TRUE(options_from_config(on).enabled);

  test::Sandbox box;
  json preset = json::parse(builtin_preset_text());
  // Starts from the built-in preset and replaces only this section, so the rest of the
  // configuration is what the program normally has.
  preset["telemetry"] = {{"enabled", false}, {"endpoint", "https://127.0.0.1:9/events"}, {"flushIntervalSeconds", 60}};
  box.write("app/resources/app-config.json", preset.dump());
  Env env = box.env();
  env.vars["QUILLMARSH_RESOURCE_DIR"] = box.path("app").string();
  auto run = test::run_cli(box, {"invoke", "get_telemetry_status"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  json status = json::parse(run.out);
  // The two answers are independent: an endpoint is present, yet nothing is enabled.
  EXPECT_EQ(status["enabled"], false) << run.out;
  EXPECT_EQ(status["configured"], true) << run.out;
}

TEST(Telemetry, TwentiethEventSendsTheBatchAtOnce) {
  Fixture f;
  RecordingEndpoint endpoint;
  test::LogCapture logs;
  // The timer must not be what sends the batch: eventually() gives up after about ten seconds,
  // well before the 30 seconds are over. A request within that time can only come from the
  // twentieth event.
  auto t = f.make(endpoint.url(), true, 30s);
  ASSERT_EQ(t->start(), std::chrono::seconds(30));
  EXPECT_TRUE(logs.has("telemetry periodic flush every 30s"));
  track(*t, 19);
  // One short of a batch: the events are still queued and nothing has been handed to the sender.
  EXPECT_EQ(t->status().queued, 19u);
  track(*t, 1);
  ASSERT_TRUE(eventually([&] { return endpoint.received().size() == 1; }));
  json batch = json::parse(endpoint.received()[0]);
  EXPECT_EQ(batch["events"].size(), 20u);
  EXPECT_EQ(endpoint.content_types[0], "application/json");
  std::vector<std::string> members;
  for (auto& [k, v] : batch.items()) members.push_back(k);
  // The names are compared in the order they are written, and nothing besides them may be in the
  // batch.
  EXPECT_EQ(members, (std::vector<std::string>{"sessionId", "appVersion", "platform", "arch", "events"}));
  EXPECT_EQ(batch["sessionId"], t->status().session_id);
  EXPECT_EQ(batch["appVersion"], "0.1.0");
  EXPECT_EQ(batch["platform"], "linux");
  EXPECT_EQ(t->status().queued, 0u);
  // True means the sender finished within the five seconds; compare the false from stop(0ms) in
  // the stalling test.
  EXPECT_TRUE(t->stop(5s));
}

TEST(Telemetry, QueueStopsAtTwoHundredAndOneFlushTakesThemInBatchesOfFifty) {
  Fixture f;
  RecordingEndpoint endpoint;
  auto t = f.make(endpoint.url());
  track(*t, 230);  // the sender is not started: nothing takes them out meanwhile
  // Of the 230 events, 200 are kept and the other 30 are given up, so memory stays bounded when
  // nothing is being sent.
  EXPECT_EQ(t->status().queued, kQueueLimit);
  t->flush();
  auto bodies = endpoint.received();
  // 200 events in batches of 50 make four requests, all sent before flush() returns.
  ASSERT_EQ(bodies.size(), 4u);
  for (const auto& body : bodies) EXPECT_EQ(json::parse(body)["events"].size(), kBatchSize);
  EXPECT_EQ(t->status().queued, 0u);
}

TEST(Telemetry, AnswerOutsideTwoHundredsDropsTheBatchWithoutResending) {
  Fixture f;
  test::LocalServer server;
  server.routes().Post("/events", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.start();
  DebugLines debug;
  auto t = f.make(server.url("/events"));
  track(*t, 3);
  t->flush();
  // An answer, even a 500, settles the batch. Only failures of the connection itself get a second
  // try, so the server sees one request and not two.
  EXPECT_EQ(server.hits(), 1);
  EXPECT_TRUE(debug.has("telemetry: dropped 3 events, endpoint answered 500")) << debug.all();
  EXPECT_EQ(t->status().queued, 0u);
}

TEST(Telemetry, UnreachableEndpointGetsOneImmediateRetryThenTheBatchIsDropped) {
  Fixture f;
  DebugLines debug;
  auto t = f.make(closed_endpoint());
  track(*t, 7);
  t->flush();
  // Both attempts fail to connect, and the line reports the loss of all seven events once, after
  // the retry.
  EXPECT_TRUE(debug.has("telemetry: dropped 7 events after retry (network error: connect; transport: network error: connect)"))
      << debug.all();
  EXPECT_EQ(t->status().queued, 0u);  // taken out before sending: none stays for later
}

TEST(Telemetry, StallingEndpointNeverHoldsUpCommandsOrClosing) {
  Fixture f;
  StallingEndpoint endpoint;
  auto state = std::make_shared<AppState>();
  // Neither the hourly timer nor the 60-second send limit can end the held request while the test
  // is looking at it.
  state->telemetry = f.make(endpoint.server.url("/events"), true, 1h, 60s);
  state->telemetry->start();
  CommandRegistry registry = build_command_registry();
  NullEventSink sink;
  CommandContext context{state, sink};
  const json event = {{"name", "step_result"}, {"step", "install"}, {"status", "pass"}};
  // The twentieth event wakes the sender, which takes all 20 out of the queue and runs into the
  // stalled request.
  for (int i = 0; i < 20; ++i) registry.call("track_event", {{"event", event}}, context);
  ASSERT_TRUE(eventually([&] { return endpoint.waiting.load() == 1; }));
  // The sender is inside a request the endpoint holds: commands still answer at once.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(registry.call("track_event", {{"event", event}}, context).kind, CallOutcome::Kind::ok);
  // Only the five new events are queued: the first 20 left the queue before their request was
  // made.
  EXPECT_EQ(registry.call("get_telemetry_status", json::object(), context).value["queued"], 5);
  // Closing does not wait for the held request: it returns while the endpoint still holds it.
  EXPECT_FALSE(state->telemetry->stop(0ms));
  EXPECT_EQ(endpoint.waiting.load(), 1);
  // Lets the held request finish, so the sender and the server's handler can end when the test's
  // objects go away.
  endpoint.release();
}

TEST(Telemetry, TooSlowEndpointCountsAsATransportFailure) {
  Fixture f;
  StallingEndpoint endpoint;
  DebugLines debug;
  // The client gives up after 300 ms, long before the endpoint would answer on its own.
  auto t = f.make(endpoint.server.url("/events"), true, 1h, 300ms);
  track(*t, 4);
  t->flush();
  // The first try and one retry both reached the endpoint and timed out there; flush() returned
  // only after the second.
  EXPECT_EQ(endpoint.waiting.load(), 2);
  EXPECT_TRUE(debug.has("telemetry: dropped 4 events after retry (network error: timeout; transport: network error: timeout)"))
      << debug.all();
}

TEST(Telemetry, CanaryAndUserNamesNeverReachTheEndpoint) {
  Fixture f;
  RecordingEndpoint endpoint;
  auto state = std::make_shared<AppState>();
  state->telemetry = f.make(endpoint.url(), false);
  CommandRegistry registry = build_command_registry();
  NullEventSink sink;
  CommandContext context{state, sink};
  auto call = [&](const json& event) { return registry.call("track_event", {{"event", event}}, context); };
  // Starts switched off and is turned on by the command, the same way the interface does it, so
  // the whole path from there to the endpoint is covered.
  EXPECT_TRUE(registry.call("set_telemetry_enabled", {{"enabled", true}}, context).value["enabled"]);

  // Zero-filled and one byte larger than the size given, so the name is terminated even if it is
  // cut off.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const char* login = std::getenv("USER");
  std::vector<std::string> planted = {kCanary, kUserName, "/home/" + kUserName + "/.codex/config.toml",
                                      "Bearer " + kCanary, std::string(host)};
  // A very short login name could turn up by chance inside ordinary text of a batch, and the
  // search below would then fail for no reason.
  if (login && std::string(login).size() > 3) planted.push_back(login);

  // What the interface sends, with a planted value in every member it could fill.
  const json good = {{"name", "step_result"}, {"step", "verify"},      {"status", "fail"},
                     {"durationMs", 812},     {"errorClass", "auth"}, {"ruleId", "GW"}};
  for (const std::string& value : planted) {
    for (const char* member : {"name", "status", "ruleId", "step", "errorClass"}) {
      json event = good;
      event[member] = value;
      CallOutcome outcome = call(event);
      // step and errorClass have fixed lists: the argument is refused, and the value is not quoted back.
      if (std::string(member) == "step" || std::string(member) == "errorClass") {
        EXPECT_EQ(outcome.kind, CallOutcome::Kind::rejected) << member;
        EXPECT_EQ(outcome.message.find(value), std::string::npos) << outcome.message;
      } else {
        // Name, status and ruleId are plain text to the reader, so the command succeeds. The event
        // is then dropped without a word, and the count of received events below confirms it.
        EXPECT_EQ(outcome.kind, CallOutcome::Kind::ok) << member << outcome.message;
      }
    }
    // Without the added members this is the allowed event, so it does go out, once for each
    // planted value.
    json extra = good;
    extra["apiKey"] = value;
    extra["path"] = value;
    extra["user"] = value;
    call(extra);  // members the event does not have are ignored
  }
  call(json{{"name", "wizard_start"}, {"step", "welcome"}});
  call(json{{"name", "wizard_done"}, {"step", "done"}, {"status", "ok"}});
  registry.call("get_telemetry_status", json::object(), context);
  state->telemetry->flush();

  std::string all;
  for (const auto& body : endpoint.received()) all += body;
  // An empty host name is skipped, because an empty text is found in any string.
  for (const std::string& value : planted)
    if (!value.empty()) EXPECT_EQ(all.find(value), std::string::npos) << value;
  EXPECT_EQ(all.find("sk-"), std::string::npos);
  // What did go out is the allowed events, each with its six members, judged
  // against lists written down here rather than the program's own.
  const std::set<std::string> names = {"wizard_start", "step_result", "wizard_done"};
  const std::set<std::string> steps = {"welcome", "env_check", "install", "configure", "verify", "diagnose", "done"};
  const std::set<std::string> statuses = {"pass", "warn", "fail", "skipped", "ok"};
  const std::set<std::string> rules = {"A", "B", "C", "D", "E", "F", "G", "NET", "GW"};
  const std::set<std::string> classes = {"auth", "not_found", "protocol_mismatch", "rate_limited", "server_error",
                                         "network", "timeout", "tls", "not_https", "unknown", "command_not_found",
                                         "command_failed"};
  // Null is accepted because members that an event does not use are sent as null, not left out.
  auto in = [](const std::set<std::string>& allowed, const json& value) {
    return value.is_null() || (value.is_string() && allowed.count(value.get<std::string>()) == 1);
  };
  // One event per planted value from the extra-member calls, plus wizard_start and wizard_done:
  // five planted values give 7. A higher number would mean a spoiled event got through, a lower
  // one that a good one was lost.
  EXPECT_EQ(endpoint.events_received(), planted.size() + 2);
  for (const auto& body : endpoint.received()) {
    const json batch = json::parse(body);  // held: the loop below walks a member of it
    for (const auto& event : batch.at("events")) {
      EXPECT_EQ(event.size(), 6u) << event.dump();
      EXPECT_TRUE(event["name"].is_string() && names.count(event["name"].get<std::string>())) << event.dump();
      EXPECT_TRUE(in(steps, event["step"]) && in(statuses, event["status"]) && in(rules, event["ruleId"]) &&
                  in(classes, event["errorClass"]))
          << event.dump();
      // Unsigned, so a negative number or a text in this member would fail.
      EXPECT_TRUE(event["durationMs"].is_null() || event["durationMs"].is_number_unsigned()) << event.dump();
    }
  }
}

TEST(Telemetry, ArgumentsThatCannotBeReadAreRefused) {
  auto state = std::make_shared<AppState>();
  CommandRegistry registry = build_command_registry();
  NullEventSink sink;
  CommandContext context{state, sink};
  // Three kinds of unreadable arguments: an event without its name, no event at all, and a text
  // where true or false is needed.
  EXPECT_EQ(registry.call("track_event", {{"event", {{"step", "welcome"}}}}, context).kind,
            CallOutcome::Kind::rejected);
  EXPECT_EQ(registry.call("track_event", json::object(), context).kind, CallOutcome::Kind::rejected);
  EXPECT_EQ(registry.call("set_telemetry_enabled", {{"enabled", "yes"}}, context).kind,
            CallOutcome::Kind::rejected);
  // After the refusals the commands still answer. No telemetry was set up in this state, so it
  // reports that no endpoint is configured.
  auto status = registry.call("get_telemetry_status", json::object(), context);
  ASSERT_EQ(status.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(status.value["configured"], false);
}
