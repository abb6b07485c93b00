#include "devsim/demo/DemoHost.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devsim/emulator/live/LiveMachine.h"
#include "platform/ObjectName.h"
#include "platform/SharedFolder.h"

namespace devsim {
namespace fs = std::filesystem;

namespace {

constexpr uint16_t kVendorId = 0x1A2B;
constexpr char kPreload[] = "libumockdev-preload.so.0";
constexpr auto kPoliteWait = std::chrono::seconds(3);
constexpr char kFolderPrefix[] = "halvik-demo-";
// In the host's folder: "pid start-time session" of the process that holds the folder.
constexpr char kMarkerName[] = "host";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reaps the host's children that have ended; true when none is left.
bool ReapEnded() {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
    return ChildrenOf(::getpid()).empty();
}

// Removes the shared objects whose names carry `session`.
void RemoveSessionObjects(const std::string& session) {
    if (session.empty()) return;
    const halvik::CFolder folder = halvik::OpenObjectFolder();
    if (!folder.IsOpen()) return;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("halvik.", 0) != 0) continue;
        // The session ends the readable part: "demo12" must not take "demo123"'s objects.
        const size_t at = name.find("_" + session);
        const size_t after = at == std::string::npos ? at : at + 1 + session.size();
        if (after != std::string::npos && after < name.size() && (name[after] == '.' || name[after] == '_'))
            folder.Remove(name);
    }
}

// A folder of this user's that only this user can enter, made when missing (each missing
// level too); throws, naming the folder at fault, when the path is something else or
// someone else's, or when a level above it could be changed by another user (who could
// swap it mid-session and have the programs write into a folder of theirs).
void MakeOwnFolder(const std::string& path) {
    std::string why;
    if (!halvik::EnsurePrivateDirectory(path, &why)) throw std::runtime_error("cannot use " + path + ": " + why);
    const halvik::CFolder folder = halvik::OpenPrivateFolder(path, &why);
    if (!folder.IsOpen()) throw std::runtime_error("cannot use " + path + ": " + why);
    struct stat st {};
    if (::fstat(folder.Fd(), &st) != 0 || ((st.st_mode & 077) != 0 && ::fchmod(folder.Fd(), 0700) != 0))
        throw std::runtime_error("cannot make " + path + " private: " + std::strerror(errno));
}

}  // namespace

std::string ProcessStartTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return {};
    // After the name: state (field 3) ... start time (field 22).
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return field;
    return {};
}

void RemoveDeadHostFolders(const std::string& parent) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if (name.rfind(kFolderPrefix, 0) != 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        std::ifstream marker(entry.path() / kMarkerName);
        std::string line;
        if (!std::getline(marker, line) || line.size() > 256) continue;  // not (yet) a host's folder
        std::istringstream fields(line);
        long pid = 0;
        std::string started, session;
        if (!(fields >> pid >> started >> session) || pid <= 0) continue;
        if (ProcessStartTime(static_cast<pid_t>(pid)) == started) continue;  // its host still runs
        RemoveSessionObjects(session);
        fs::remove_all(entry.path(), error);
    }
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent && state != 'Z') children.push_back(std::stoi(name));
    }
    return children;
}

DemoHost::DemoHost(const std::string& programsHome) {
    try {
        Start(programsHome);
    } catch (...) {
        Clean();
        throw;
    }
}

void DemoHost::Start(const std::string& programsHome) {
    // One folder holds everything the host and its programs leave in temporary space;
    // the spooler's helpers run as another user and must pass through it.
    const std::string parent = Env("TMPDIR").empty() ? "/tmp" : Env("TMPDIR");
    // A host killed outright could not remove its folder: the next one does.
    RemoveDeadHostFolders(parent);
    std::string pattern = parent + "/" + kFolderPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + parent);
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0711);

    // Shared objects of this run carry its session, so they are found and removed at the end.
    session_ = Env("HALVIK_IPC_SESSION");
    if (session_.empty()) {
        session_ = "demo" + std::to_string(::getpid());
        ::setenv("HALVIK_IPC_SESSION", session_.c_str(), 1);
    }
    {
        std::ofstream marker(folder_ + "/" + kMarkerName);
        marker << ::getpid() << " " << ProcessStartTime(::getpid()) << " " << session_ << "\n";
    }
    ::setenv("TMPDIR", folder_.c_str(), 1);
    if (Env("XDG_RUNTIME_DIR").empty()) {
        // Qt wants an owner-only runtime folder and names one itself, noisily, without it.
        const std::string runtime = folder_ + "/runtime";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    // What the programs keep goes to a home the host keeps: the user's own settings never
    // learn the host's folders, and nothing the programs save lands in the folder the host
    // removes.
    if (!programsHome.empty()) {
        // The folder variables name absolute paths; the programs may work elsewhere.
        const std::string home = fs::absolute(programsHome).lexically_normal().string();
        MakeOwnFolder(home);
        for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                               std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}}) {
            const std::string path = home + "/" + folder;
            MakeOwnFolder(path);
            ::setenv(variable, path.c_str(), 1);
        }
    }

    // Programs the program starts detach from it; they come to the host when it ends.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The programs inherit the preload (and the testbed's UMOCKDEV_DIR, set when it is
    // made); the host itself only serves their ioctls.
    const std::string preload = Env("LD_PRELOAD");
    if (preload.find(kPreload) == std::string::npos)
        ::setenv("LD_PRELOAD", (preload.empty() ? std::string(kPreload) : preload + ":" + kPreload).c_str(), 1);

    int number = 0;
    for (const LiveModel& model : LiveModels()) {
        Plugged plugged;
        plugged.product = model.product;
        const std::string serial = "DEMO000" + std::to_string(++number);
        plugged.machine = MakeLiveMachine(model.product, serial);
        plugged.usb = std::make_unique<UmockdevPrinter>(*plugged.machine, kVendorId, model.productId);
        queues_.push_back({std::string("Halvik_") + model.product, std::string("Halvik ") + model.product,
                           plugged.usb->DevicePath()});
        machines_.push_back(std::move(plugged));
    }

    spooler_ = std::make_unique<PrivateCupsd>();
    if (!spooler_->Running()) throw std::runtime_error("the private spooler did not start:\n" + spooler_->Log());
    const auto uriOf = [](const Plugged& plugged) {
        return "usb://Halvik/" + plugged.product + "?serial=" + plugged.machine->SerialNumber();
    };
    for (size_t i = 0; i < queues_.size(); ++i) {
        if (!spooler_->AddQueue(queues_[i].name, queues_[i].driver, uriOf(machines_[i])))
            throw std::runtime_error("the spooler refused queue " + queues_[i].name + ":\n" + spooler_->Log());
    }
    // The queues print: a job reaches the machine behind its device URI, as the service
    // tool's data and firmware files reach a machine on a real USB printer queue.
    spooler_->DeliverJobs([this, uriOf](const std::string& uri, std::vector<uint8_t> data) {
        for (Plugged& plugged : machines_)
            if (uri == uriOf(plugged)) plugged.machine->ReceivePrintJob(std::move(data), {});
    });
}

DemoHost::~DemoHost() { Clean(); }

void DemoHost::Clean() {
    spooler_.reset();
    for (Plugged& plugged : machines_) plugged.usb.reset();
    machines_.clear();
    UmockdevPrinter::CloseTestbed();
    RemoveSessionObjects(session_);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
    folder_.clear();
}

MachineEmulator* DemoHost::Machine(const std::string& product) const {
    for (const Plugged& plugged : machines_)
        if (plugged.product == product) return plugged.machine.get();
    return nullptr;
}

void DemoHost::EndLeftovers() {
    spooler_.reset();
    EndChildren();
}

void EndChildren() {
    for (int signal : {SIGTERM, SIGKILL}) {
        const auto deadline = std::chrono::steady_clock::now() + kPoliteWait;
        while (!ReapEnded()) {
            for (pid_t child : ChildrenOf(::getpid())) ::kill(child, signal);
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (ReapEnded()) return;
    }
}

}  // namespace devsim
