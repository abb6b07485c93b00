#include "devsim/spooler/PrivateCupsd.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace devsim {

namespace fs = std::filesystem;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr const char* kSystemServerBin = "/usr/lib/cups";
constexpr const char* kSystemDataDir = "/usr/share/cups";

// The CUPS programs live in sbin, which a user's PATH may lack.
std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"}) {
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    }
    return name;
}

void WriteFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Arguments or environment entries as exec takes them; `strings` must outlive the result.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// CUPS programs get the owner's environment with our server and without the device
// emulation preload, which would redirect their /dev and /sys into a testbed.
std::vector<std::string> ChildEnvironment(const std::string& socket) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("UMOCKDEV_DIR=", 0) != 0 && text.rfind("CUPS_SERVER=", 0) != 0)
            entries.push_back(text);
    }
    entries.push_back("CUPS_SERVER=" + socket);
    return entries;
}

bool SocketAnswers(const std::string& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Waits for a child to end, at most `limit`; true when it has been reaped.
bool WaitForExit(pid_t pid, std::chrono::steady_clock::duration limit, int* status = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ignored = 0;
    while (true) {
        const pid_t done = waitpid(pid, status ? status : &ignored, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A driver description with just what the queue needs: the model name the spooler reports
// and a filter line that hands raw jobs through as they are.
std::string Ppd(const std::string& makeAndModel) {
    return "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"HALVIK.PPD\"\n"
           "*Manufacturer: \"Halvik\"\n"
           "*Product: \"(" + makeAndModel + ")\"\n"
           "*ModelName: \"" + makeAndModel + "\"\n"
           "*ShortNickName: \"" + makeAndModel + "\"\n"
           "*NickName: \"" + makeAndModel + "\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*cupsFilter2: \"application/vnd.cups-raw application/vnd.cups-raw 0 -\"\n"
           "*OpenUI *PageSize/Media Size: PickOne\n"
           "*DefaultPageSize: A4\n"
           "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
           "*CloseUI: *PageSize\n"
           "*DefaultImageableArea: A4\n"
           "*ImageableArea A4/A4: \"0 0 595 842\"\n"
           "*DefaultPaperDimension: A4\n"
           "*PaperDimension A4/A4: \"595 842\"\n";
}

// Who the server runs its helpers as and whom it lets administer it. Run by root it drops
// to lp as the system's does; run by another user it stays that user, who is its only
// administrator (an unprivileged server cannot switch users, and refuses queue changes
// from anyone outside its system group).
std::string Identity() {
    if (geteuid() == 0) return "User lp\nGroup lp\nSystemGroup root\n";
    const passwd* user = getpwuid(geteuid());
    const group* primary = getgrgid(getegid());
    if (!user || !primary) return "";
    return std::string("User ") + user->pw_name + "\nGroup " + primary->gr_name + "\nSystemGroup " + primary->gr_name + "\n";
}

}  // namespace

PrivateCupsd::PrivateCupsd(const std::string& modelFolder) {
    std::error_code noTemp;
    std::string pattern = (fs::temp_directory_path(noTemp) / "halvik-cupsd-XXXXXX").string();
    if (noTemp || !mkdtemp(pattern.data())) return;
    root_ = pattern;
    const fs::path root(root_);
    // cupsd runs its helpers as lp, which must reach the folders below.
    fs::permissions(root, fs::perms(0755));
    for (const char* sub : {"run", "spool", "cache", "state", "log", "queues", "bin", "bin/backend"})
        fs::create_directories(root / sub);
    // A server program folder of our own: the system's helpers, plus a usb backend so that
    // queues may carry usb: device URIs without the real backend being installed or run.
    for (const char* sub : {"daemon", "filter", "cgi-bin", "monitor", "notifier", "driver"}) {
        std::error_code ignored;
        if (fs::exists(fs::path(kSystemServerBin) / sub))
            fs::create_directory_symlink(fs::path(kSystemServerBin) / sub, root / "bin" / sub, ignored);
    }
    WriteFile(root / "bin/backend/usb", "#!/bin/sh\n# Queues stay stopped; nothing is ever sent to a device.\nexit 1\n",
              fs::perms(0755));
    // A data folder of our own for a private model folder: the system's data, whose
    // "model" entry is replaced.
    std::string dataDir;
    if (!modelFolder.empty()) {
        fs::create_directory(root / "data");
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(kSystemDataDir, ignored))
            if (entry.path().filename() != "model")
                fs::create_directory_symlink(entry.path(), root / "data" / entry.path().filename(), ignored);
        fs::create_directory_symlink(fs::absolute(modelFolder), root / "data/model", ignored);
        dataDir = "DataDir " + (root / "data").string() + "\n";
    }
    socket_ = (root / "run/cups.sock").string();
    WriteFile(root / "cupsd.conf", "Listen " + socket_ +
                                       "\nLogLevel warn\nBrowsing No\nWebInterface No\nPreserveJobFiles Yes\n"
                                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                       "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n");
    WriteFile(root / "cups-files.conf", "ServerRoot " + root_ + "\nServerBin " + root_ + "/bin\nRequestRoot " + root_ +
                                            "/spool\nCacheDir " + root_ + "/cache\nStateDir " + root_ +
                                            "/state\nTempDir " + root_ + "/spool\nErrorLog " + root_ +
                                            "/log/error_log\nAccessLog " + root_ + "/log/access_log\nPageLog " +
                                            root_ + "/log/page_log\nPrintcap " + root_ +
                                            "/printcap\nFileDevice Yes\n" + Identity() + dataDir);

    const std::string out = root_ + "/log/cupsd.out";
    std::vector<std::string> args {Tool("cupsd"), "-f", "-c", root_ + "/cupsd.conf", "-s", root_ + "/cups-files.conf"};
    std::vector<std::string> env = ChildEnvironment(socket_);
    const std::vector<char*> argv = CStrings(args), envp = CStrings(env);
    pid_ = fork();
    if (pid_ == 0) {
        // Dies with its owner even when that is killed without running destructors.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) return;

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!SocketAnswers(socket_)) {
        if (WaitForExit(pid_, std::chrono::seconds(0)) || std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running_ = true;
    if (const char* previous = std::getenv("CUPS_SERVER")) {
        hadServer_ = true;
        previousServer_ = previous;
    }
    UseServer(socket_);
}

PrivateCupsd::~PrivateCupsd() {
    Stop();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

void PrivateCupsd::Stop() {
    delivering_ = false;
    if (delivery_.joinable()) delivery_.join();
    if (running_) UseServer(hadServer_ ? previousServer_ : std::string());
    running_ = false;
    if (pid_ > 0 && !WaitForExit(pid_, std::chrono::seconds(0))) {
        kill(pid_, SIGTERM);
        if (!WaitForExit(pid_, kStopTimeout)) {
            kill(pid_, SIGKILL);
            WaitForExit(pid_, kStopTimeout);
        }
    }
    pid_ = -1;
}

void PrivateCupsd::DeliverJobs(Delivery deliver) {
    if (root_.empty() || delivery_.joinable()) return;
    const fs::path folder = fs::path(root_) / "delivered";
    std::error_code ignored;
    fs::create_directory(folder, ignored);
    fs::permissions(folder, fs::perms::owner_all, ignored);
    // The backend hands each job over whole: the device URI on the first line, then the
    // data, under a name that appears only once the file is complete. Mode 0700 keeps it
    // running as the server's own user (root runs it as root), who owns the folder.
    WriteFile(fs::path(root_) / "bin/backend/usb",
              "#!/bin/sh\n"
              "# Hands the job to the emulated machine behind DEVICE_URI; no devices to discover.\n"
              "[ $# -ge 5 ] || exit 0\n"
              "part=\"" + folder.string() + "/.job-$$\"\n"
              "printf '%s\\n' \"$DEVICE_URI\" > \"$part\" || exit 1\n"
              "if [ $# -ge 6 ]; then cat \"$6\" >> \"$part\"; else cat >> \"$part\"; fi || exit 1\n"
              "mv \"$part\" \"" + folder.string() + "/job-$1-$$\"\n",
              fs::perms(0700));
    delivering_ = true;
    for (const std::string& queue : queueNames_) Run({Tool("cupsenable"), queue});
    delivery_ = std::thread([this, folder, deliver = std::move(deliver)] {
        while (delivering_) {
            std::error_code error;
            std::vector<fs::path> jobs;
            for (const auto& entry : fs::directory_iterator(folder, error))
                if (entry.path().filename().string().rfind("job-", 0) == 0) jobs.push_back(entry.path());
            std::sort(jobs.begin(), jobs.end());
            for (const fs::path& job : jobs) {
                const std::string text = ReadFile(job);
                fs::remove(job, error);
                const size_t line = text.find('\n');
                if (line == std::string::npos) continue;
                deliver(text.substr(0, line), std::vector<uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(line) + 1, text.end()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

void PrivateCupsd::OpenToEveryUser() const {
    if (root_.empty()) return;
    for (fs::path level = fs::path(socket_).parent_path(); level.string().size() >= root_.size(); level = level.parent_path())
        chmod(level.c_str(), 0755);
    chmod(socket_.c_str(), 0666);
}

void PrivateCupsd::UseServer(const std::string& server) {
    if (server.empty())
        unsetenv("CUPS_SERVER");
    else
        setenv("CUPS_SERVER", server.c_str(), 1);
    // libcups keeps its first choice per thread; a null server makes it read CUPS_SERVER again.
    cupsSetServer(nullptr);
}

std::string PrivateCupsd::Log() const {
    if (root_.empty()) return "no folder";
    return ReadFile(fs::path(root_) / "log/error_log") + ReadFile(fs::path(root_) / "log/cupsd.out");
}

bool PrivateCupsd::Run(std::vector<std::string> command) {
    std::vector<std::string> env = ChildEnvironment(socket_);
    const std::vector<char*> argv = CStrings(command), envp = CStrings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = root_ + "/log/cupsd.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PrivateCupsd::AddQueue(const std::string& name, const std::string& makeAndModel, const std::string& deviceUri) {
    if (!running_) return false;
    const std::string ppd = root_ + "/queues/" + std::to_string(++queues_) + ".ppd";
    WriteFile(ppd, Ppd(makeAndModel));
    return AddQueueWithDriver(name, deviceUri, {"-P", ppd});
}

bool PrivateCupsd::AddQueueWithDriver(const std::string& name, const std::string& deviceUri,
                                      const std::vector<std::string>& driver) {
    if (!running_) return false;
    // Without -E the queue is made stopped, so it accepts jobs but never prints them,
    // until jobs are delivered.
    std::vector<std::string> command {Tool("lpadmin"), "-p", name, "-v", deviceUri};
    command.insert(command.end(), driver.begin(), driver.end());
    if (!Run(command) || !Run({Tool("cupsaccept"), name})) return false;
    queueNames_.push_back(name);
    return !delivering_ || Run({Tool("cupsenable"), name});
}

std::vector<SpooledJob> PrivateCupsd::Jobs(const std::string& queue) const {
    std::vector<SpooledJob> result;
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http) return result;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) {
        char document[32];
        std::snprintf(document, sizeof document, "/spool/d%05d-001", jobs[i].id);
        result.push_back({jobs[i].id, jobs[i].title ? jobs[i].title : "", ReadFile(root_ + document),
                          static_cast<int>(jobs[i].state)});
    }
    cupsFreeJobs(count, jobs);
    httpClose(http);
    std::sort(result.begin(), result.end(), [](const SpooledJob& a, const SpooledJob& b) { return a.id < b.id; });
    return result;
}

}  // namespace devsim
