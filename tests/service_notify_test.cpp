// What the service tells systemd and the operator: its notify messages
// (READY=1, STATUS= lines, WATCHDOG=1 pings that stop with its main loop) on
// a socket of the test's own, the unit's command line that starts the service
// itself on an X display only it may use, the start line and the failed-sites line of
// its trace, the one-line fatal start errors, and --help and --version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/service_status.h"
#include "app/start_check.h"
#include "jobs/failed_sites_line.h"
#include "platform/stderr_trace.h"
#include "platform/systemd_notifier.h"
#include "platform/version.h"
#include "tests/support/fault_harness.h"
#include "tests/support/file_modes.h"
#include "tests/support/notify_socket.h"
#include "tests/support/x_server_probe.h"

namespace veltrane::testing {
namespace {

using std::chrono::seconds;

TEST(ServiceNotifyTexts, FailedSitesLineNamesEverySiteAndItsReason) {
  auto site = [](const char* name, bool completed, const char* reason) {
    SiteRecord record;
    record.site = name;
    record.completed = completed;
    record.reason = reason;
    return record;
  };
  EXPECT_EQ("", FailedSitesLine(3, "Launch", {site("a", true, "")}));
  EXPECT_EQ("", FailedSitesLine(3, "Launch", {}));
  EXPECT_EQ(
      "Job of schedule 3 (Launch) ended with 2 of 3 sites failed : b (Timeout); c (Unable to "
      "continue)",
      FailedSitesLine(3, "Launch",
                      {site("a", true, ""), site("b", false, "Timeout"),
                       site("c", false, "Unable to continue")}));
  EXPECT_EQ("Job of schedule 4 (X) ended with every site failed (1 of 1) : b (Timeout)",
            FailedSitesLine(4, "X", {site("b", false, "Timeout")}));
}

TEST(ServiceNotifyTexts, ServerIsShownWithoutItsPassword) {
  const struct {
    const char* connection;
    const char* shown;
  } cases[] = {
      {"postgresql://veltrane:s3cret@db.example:5432/veltrane",
       "postgresql://veltrane@db.example:5432/veltrane"},
      {"postgres://u@h/d?sslmode=require&password=s3cret&connect_timeout=5",
       "postgres://u@h/d?sslmode=require&connect_timeout=5"},
      {"postgresql://u:p@h?password=x", "postgresql://u@h"},
      {"postgresql://h:5432/d", "postgresql://h:5432/d"},
      {"host=db user=veltrane password='a b\\' c' dbname=v", "host=db user=veltrane dbname=v"},
      {"host = db password = s3cret port=5432", "host = db port=5432"},
      {"dbname=veltrane", "dbname=veltrane"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.shown, ServerWithoutPassword(c.connection)) << c.connection;
}

TEST(ServiceNotifyTexts, StartAndStatusLines) {
  DatabasePaths files{"/srv/v/db/vt.dat", "/srv/v/db/subscription2.dat", ""};
  EXPECT_EQ(
      "Veltrane 1.2.3 started: store /srv/v/db/vt.dat and /srv/v/db/subscription2.dat, folder "
      "/srv/v/, schedule poll every 60 s",
      StartLineText("1.2.3", files, "/srv/v/", 1.0 / 1440.0));
  DatabasePaths server{"/srv/v/db/vt.dat", "", "postgresql://v:pw@db/v"};
  EXPECT_EQ(
      "Veltrane 1 started: store server postgresql://v@db/v, folder /f/, schedule poll every 2 s",
      StartLineText("1", server, "/f/", 2.0 / 86400.0));

  EXPECT_EQ("Running schedule 3 (Launch): site 2 of 5, example",
            RunningStatusText({3, "Launch", "example", 2, 5}));
  EXPECT_EQ("idle", IdleStatusText(std::nullopt, ""));
  EXPECT_EQ("idle, next run at 2023-03-16 18:00:00", IdleStatusText(45001.75, ""));
  EXPECT_EQ("idle; Schedule poll failed : locked",
            IdleStatusText(std::nullopt, "Schedule poll failed : locked"));
}

TEST(ServiceNotifyTexts, WatchdogIsOnlyForThisProcessOrTheWrapperThatStartedIt) {
  const struct {
    const char* usec;
    const char* pid;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"400000", nullptr, 400000},    {"400000", "10", 400000},        {"400000", "9", 400000},
      {"400000", "11", std::nullopt}, {"400000", "x", std::nullopt},   {"0", nullptr, std::nullopt},
      {nullptr, "10", std::nullopt},  {"12ab", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto lookup = [&](const char* name) -> const char* {
      return std::string(name) == "WATCHDOG_USEC" ? c.usec : c.pid;
    };
    EXPECT_EQ(c.want, WatchdogInterval(lookup, 10, 9))
        << (c.usec ? c.usec : "unset") << " " << (c.pid ? c.pid : "unset");
  }
}

// JOURNAL_STREAM naming the file at `path` (created when missing).
std::string StreamOf(const std::string& path) {
  std::ofstream(path, std::ios::app).close();
  struct stat info {};
  stat(path.c_str(), &info);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Field `index` (from 0: pid, name, state, parent) of /proc/<pid>/stat.
std::string ProcessField(pid_t pid, int index) {
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return "";
  if (index == 1) return stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 2; i <= index; ++i) rest >> field;
  return field;
}

// The trace line that carries `text` behind its stamp, with its prefix; "" when none.
std::string PrefixOfLineWith(const std::string& trace, const std::string& text) {
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.ends_with(" " + text)) continue;
    return line.starts_with("<") ? line.substr(0, 3) : "none";
  }
  return "";
}

TEST(ServiceNotify, ReadyAfterTheFirstPollThenEachSiteThenIdleAndPingsWhileTheLoopRuns) {
  FaultHarness harness;
  harness.AddFormSite("alpha");
  harness.server.Serve("/beta/", FormPage("/beta/post"));
  harness.server.Serve("/beta/post", "Submissions are closed");
  harness.AddSite("beta", harness.server.Url("/beta/"), FormScript());
  harness.AddSchedule(1, "Notify", {"alpha", "beta"});
  NotifySocket notify(harness.databases.Directory() + "/notify");
  const std::string directory = harness.databases.Directory();
  harness.Start(5000, 1000,
                {{"NOTIFY_SOCKET", notify.Path()},
                 {"WATCHDOG_USEC", "400000"},
                 {"JOURNAL_STREAM", StreamOf(directory + "/service.log")}});

  // Every message until the job has its history row and the service says idle again.
  std::vector<std::string> messages, statuses;
  const auto end = std::chrono::steady_clock::now() + seconds(120);
  bool done = false;
  while (!done && harness.service.Running() && std::chrono::steady_clock::now() < end) {
    const std::optional<std::string> message = notify.Receive(std::chrono::milliseconds(500));
    if (!message) continue;
    messages.push_back(*message);
    if (message->starts_with("STATUS=")) statuses.push_back(message->substr(7));
    done = harness.HistoryRows("Notify") == 1 && !statuses.empty() &&
           statuses.back().starts_with("idle") && statuses.size() > 1;
  }
  ASSERT_TRUE(done);

  int ready = 0, pings = 0;
  for (const std::string& message : messages) {
    if (message.starts_with("READY=1")) {
      ++ready;
      EXPECT_EQ("READY=1\nMAINPID=" + std::to_string(harness.service.Pid()), message);
    }
    if (message == "WATCHDOG=1") ++pings;
  }
  EXPECT_EQ(1, ready);
  EXPECT_GE(pings, 2);
  // Before the job the service may have said idle; from its first site on, each line once.
  const double next = std::stod(harness.databases.MainScalar("SELECT next FROM schedule"));
  auto running = statuses.begin();
  while (running != statuses.end() && running->starts_with("idle")) ++running;
  EXPECT_EQ((std::vector<std::string>{"Running schedule 1 (Notify): site 1 of 2, alpha",
                                      "Running schedule 1 (Notify): site 2 of 2, beta",
                                      "idle, next run at " + TraceStampText(next).substr(0, 19)}),
            std::vector<std::string>(running, statuses.end()));

  // The operator's lines: what runs where, and the failed site with its reason at warning.
  const std::string trace = harness.Trace();
  EXPECT_EQ("<6>", PrefixOfLineWith(trace, "Veltrane " + std::string(VeltraneVersion()) +
                                               " started: store " + directory + "/db/vt.dat and " +
                                               directory + "/db/subscription2.dat, folder " +
                                               directory + "/, schedule poll every 1 s"));
  EXPECT_EQ("<4>", PrefixOfLineWith(trace,
                                    "Job of schedule 1 (Notify) ended with 1 of 2 sites "
                                    "failed : beta (" +
                                        harness.Outcomes("Notify")["beta"] + ")"));

  // A stopped main loop sends nothing, however long it is given: systemd restarts it then.
  const pid_t pid = harness.service.Pid();
  ASSERT_EQ(0, kill(pid, SIGSTOP));
  ASSERT_TRUE(harness.WaitFor([&] { return ProcessField(pid, 2) == "T"; }, seconds(30)));
  notify.Drain();
  EXPECT_EQ(std::nullopt, notify.Receive(seconds(3)));
  ASSERT_EQ(0, kill(pid, SIGCONT));
  EXPECT_EQ("WATCHDOG=1", notify.Receive(seconds(30)).value_or("nothing"));
  EXPECT_TRUE(harness.KillLeavesNothing());
}

// The unit's ExecStart, for a service installed in `home`, as systemd runs it
// ("$$" is a dollar sign).
std::string UnitCommand(const std::string& home) {
  std::istringstream unit(FileText(VELTRANE_UNIT_TEMPLATE));
  std::string line;
  while (std::getline(unit, line) && !line.starts_with("ExecStart=")) {
  }
  line = line.substr(std::string("ExecStart=").size());
  for (auto at = line.find("@VELTRANE_HOME@"); at != std::string::npos;
       at = line.find("@VELTRANE_HOME@"))
    line.replace(at, 15, home);
  for (auto at = line.find("$$"); at != std::string::npos; at = line.find("$$", at + 1))
    line.erase(at, 1);
  return line;
}

// Without DISPLAY the service starts its own X server: no other local user may
// connect to it (the pages it fills hold passwords), and it cannot speak to
// systemd for the service.
TEST(ServiceNotify, TheUnitStartsTheServiceItselfOnAnXDisplayOnlyItMayUse) {
  FaultHarness harness;
  NotifySocket notify(harness.databases.Directory() + "/notify");
  // "exec": the command itself is the process started, as under systemd.
  harness.service.SetCommand(
      {"/bin/sh", "-c", "exec " + UnitCommand(harness.databases.Directory())});
  harness.service.StartInOwnGroup({{"NOTIFY_SOCKET", notify.Path()}, {"DISPLAY", ""}});
  const std::string first = notify.Receive(seconds(90)).value_or("nothing");
  // The process systemd started is the service, the main process NotifyAccess=main hears.
  ASSERT_EQ("READY=1\nMAINPID=" + std::to_string(harness.service.Pid()), first);
  EXPECT_EQ("veltrane", ProcessField(harness.service.Pid(), 1));

  const pid_t xvfb = ChildNamed(harness.service.Pid(), "Xvfb");
  ASSERT_GT(xvfb, 0);
  const std::vector<std::string> environment = StartEnvironmentOf(xvfb);
  EXPECT_TRUE(std::none_of(environment.begin(), environment.end(), [](const std::string& entry) {
    return entry.starts_with("NOTIFY_SOCKET=");
  }));
  const std::vector<std::string> args = CommandLineOf(xvfb);
  const auto auth = std::find(args.begin(), args.end(), "-auth");
  ASSERT_TRUE(auth != args.end() && auth + 1 != args.end()) << ::testing::PrintToString(args);
  EXPECT_EQ(0600, ModeOf(*(auth + 1)));
  const std::string display = DisplayOfServer(xvfb);
  ASSERT_NE("", display);
  const std::string noCookie = harness.databases.Directory() + "/no-cookie";
  std::ofstream(noCookie).flush();
  EXPECT_FALSE(DisplayOpensWith(display, noCookie));
  EXPECT_TRUE(DisplayOpensWith(display, *(auth + 1)));
  EXPECT_TRUE(harness.KillLeavesNothing());
}

TEST(ServiceStart, WhatKeepsTheServiceFromStartingIsOneLineAtErrorAndExitOne) {
  const struct {
    const char* name;
    const char* remove;  // under the service's folder
    std::map<std::string, std::string> environment;
    std::string line;  // behind "<3>veltrane: "; "@" is the folder
  } cases[] = {
      {"no db folder", "db", {}, "no database folder @/db (veltrane-admin init creates it)"},
      {"no main file",
       "db/vt.dat",
       {},
       "store not usable: @/db/vt.dat: SQLITE_CANTOPEN[14]: does not exist"},
      {"no display", "", {{"DISPLAY", ":63999"}}, "cannot open the display :63999"},
  };
  for (const auto& c : cases) {
    TestDatabases databases;
    const std::string directory = databases.Directory();
    databases.Main(
        "INSERT INTO schedule (id,name,subscription,frequency,time,next) VALUES (1,'R','a',1,0,1)");
    ServiceProcess service(VELTRANE_BINARY, directory);
    if (*c.remove) std::filesystem::remove_all(directory + "/" + c.remove);
    auto environment = c.environment;
    environment["JOURNAL_STREAM"] = StreamOf(directory + "/second.log");
    EXPECT_EQ(1, service.RunToEnd(environment, 60)) << c.name;
    std::string line = c.line;
    if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, directory);
    EXPECT_EQ("<3>veltrane: " + line + "\n", FileText(directory + "/second.log")) << c.name;
    // Nothing was made in its place.
    if (*c.remove) {
      EXPECT_FALSE(std::filesystem::exists(directory + "/" + c.remove)) << c.name;
    }
  }
}

TEST(ServiceStart, HelpAndVersionPrintAndExitWithoutStarting) {
  TestDatabases databases;
  databases.Main(
      "INSERT INTO schedule (id,name,subscription,frequency,time,next) VALUES (1,'R','a',1,0,1)");
  ServiceProcess service(VELTRANE_BINARY, databases.Directory());
  const std::string log = databases.Directory() + "/second.log";
  const std::string next = databases.MainScalar("SELECT next FROM schedule");
  auto run = [&](const std::string& option) {
    std::filesystem::remove(log);
    service.SetCommand({service.Executable(), option});
    return service.RunToEnd({}, 60);
  };
  EXPECT_EQ(0, run("--version"));
  EXPECT_EQ("veltrane " + std::string(VeltraneVersion()) + "\n", FileText(log));
  EXPECT_EQ(0, run("--help"));
  const std::string help = FileText(log);
  EXPECT_TRUE(help.starts_with("Usage: veltrane [--help | --version]\n")) << help;
  EXPECT_NE(std::string::npos, help.find("  --version  print the version and exit\n")) << help;
  // Nothing started: the lock was never taken.
  EXPECT_FALSE(std::filesystem::exists(service.LockDirectory() + "/VeltraneService.MUTEX"));
  // Not an option of the service's, nor of GTK's: nothing runs either.
  EXPECT_EQ(2, run("--verison"));
  EXPECT_EQ("veltrane: unknown option --verison (veltrane --help lists the options)\n",
            FileText(log));
  EXPECT_EQ(next, databases.MainScalar("SELECT next FROM schedule"));
}

}  // namespace
}  // namespace veltrane::testing
