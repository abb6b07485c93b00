#pragma once
// A second local user (nobody by default) for tests where sharing a machine matters. The
// checkout may lie in a folder only its owner can enter, so whatever that user runs is
// copied into a folder made for it here, on a path everyone can walk; the folder also
// holds the user's own runtime folder (where its named objects live) and home. What the
// user plants outside that folder is removed with the helper too. Needs root and setpriv.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class OtherUser {
public:
    static constexpr uid_t kNobody = 65534;

    static bool Available() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

    // Makes the folder; nothing without root (a program already running as the other user
    // makes none).
    explicit OtherUser(uid_t uid = kNobody) : uid_(uid) {
        std::string pattern = WalkableTemporaryFolder() + "/halvik-other-user-XXXXXX";
        if (!Available() || !::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        ready_ = ::chmod(folder_.c_str(), 0755) == 0;
        for (const std::string& own : {Runtime(), Home()})
            ready_ = ready_ && ::mkdir(own.c_str(), 0700) == 0 && ::chown(own.c_str(), uid_, uid_) == 0;
    }
    ~OtherUser() {
        std::error_code ignored;
        for (const std::string& path : planted_) std::filesystem::remove_all(path, ignored);
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool Ready() const { return ready_; }
    uid_t Uid() const { return uid_; }
    const std::string& Folder() const { return folder_; }
    std::string Runtime() const { return folder_ + "/runtime"; }
    std::string Home() const { return folder_ + "/home"; }
    std::string Libraries() const { return folder_ + "/devlibs"; }

    // Copies a program or file of the build into the folder; the copy's path, empty on failure.
    std::string Copy(const std::string& file) {
        const std::filesystem::path to = std::filesystem::path(folder_) / std::filesystem::path(file).filename();
        std::error_code error;
        std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error || ::chmod(to.c_str(), 0755) != 0) return {};
        return to.string();
    }
    // Copies the build's device libraries into Libraries(), which the test programs take
    // from $HALVIK_DEVLIB_DIR; false on failure.
    bool CopyLibraries() {
        std::error_code error;
        std::filesystem::create_directory(Libraries(), error);
        ::chmod(Libraries().c_str(), 0755);
        for (const auto& entry : std::filesystem::directory_iterator(HALVIK_DEVLIB_DIR, error))
            if (entry.path().extension() == ".so" &&
                !std::filesystem::copy_file(entry.path(), Libraries() / entry.path().filename(),
                                            std::filesystem::copy_options::overwrite_existing, error))
                return false;
        return !error;
    }

    // The words that run a program as this user: its runtime folder and home are the
    // helper's (its data, cache and settings folders follow the home), and the device
    // libraries are the copied ones; `env` ("NAME=value") adds to or replaces those.
    std::vector<std::string> Prefix(const std::vector<std::string>& env = {}) const {
        std::vector<std::string> words {"/usr/bin/setpriv",
                                        "--reuid=" + std::to_string(uid_),
                                        "--regid=" + std::to_string(uid_),
                                        "--clear-groups",
                                        "/usr/bin/env",
                                        "-u",
                                        "XDG_DATA_HOME",
                                        "-u",
                                        "XDG_CACHE_HOME",
                                        "-u",
                                        "XDG_CONFIG_HOME",
                                        "XDG_RUNTIME_DIR=" + Runtime(),
                                        "HOME=" + Home(),
                                        "HALVIK_DEVLIB_DIR=" + Libraries()};
        words.insert(words.end(), env.begin(), env.end());
        return words;
    }
    // Prefix() as one line for a shell, each word quoted.
    std::string Shell(const std::vector<std::string>& env = {}) const {
        std::string line;
        for (const std::string& word : Prefix(env)) line += (line.empty() ? "'" : " '") + word + "'";
        return line;
    }

    // Makes `path` as this user (a folder when `folder`, else a file of a few bytes) with
    // `mode`, as a squatter would; removed again with the helper. True when it was made.
    bool Plant(const std::string& path, mode_t mode, bool folder = false) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(uid_) != 0 || ::setuid(uid_) != 0) ::_exit(2);
            if (folder) ::_exit(::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 ? 0 : 1);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            ::_exit(fd >= 0 && ::fchmod(fd, mode) == 0 && ::ftruncate(fd, 4096) == 0 ? 0 : 1);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        const bool made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (made) planted_.push_back(path);
        return made;
    }

private:
    // The temporary folder when every level of it is open for others to walk, else /tmp.
    static std::string WalkableTemporaryFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path path = tmp && *tmp == '/' ? tmp : "/tmp";
        for (std::filesystem::path level = path; !level.empty(); level = level.parent_path()) {
            struct stat st {};
            if (::stat(level.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return "/tmp";
            if (level == level.root_path()) break;
        }
        return path.string();
    }

    uid_t uid_;
    std::string folder_;
    bool ready_ = false;
    std::vector<std::string> planted_;
};
