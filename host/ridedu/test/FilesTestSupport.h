// A fixture for the File Manager tests: a temporary folder, with every
// per-user path (folder-id registry, preferences, temporary items, default
// folder) redirected into it through the environment.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/Results.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/FoldersRegistry.h"

namespace filestest {

// A Pascal string for the calls' name parameters.
struct PStr {
    // A length byte plus up to 255 characters.
    unsigned char bytes[256];
    explicit PStr(std::string_view s) { PStrFromView(bytes, s); }
    // Converts implicitly, so a PStr can be passed wherever a name pointer is expected.
    operator const unsigned char *() const { return bytes; }
};

inline std::string FileSpecName(const FSSpec &fileSpec) { return PStrToString(fileSpec.name); }

// Creates or truncates the file with mode 0644. A failed ASSERT returns only from this helper, not
// from the calling test.
inline void WriteFile(const std::string &path, const std::string &content)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
}

// Returns "<missing>" when the path cannot be opened, so a comparison with expected text fails
// visibly. Otherwise it reads 4096-byte blocks until read returns 0 or an error.
inline std::string ReadFile(const std::string &path)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fd);
    return out;
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
inline bool Exists(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

class FilesFixture : public ::testing::Test {
protected:
    std::string root;  // everything the test makes lives here
    std::string work;  // the default folder, where the tests put files

    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new folder's path.
        char pattern[] = "/tmp/ridedu-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        work = root + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0755), 0);
        // Each variable goes through SetEnv, which saves its earlier value for TearDown.
        // RIDEDU_DATA_HOME is removed for the test.
        SetEnv("RIDEDU_DATA_HOME", std::nullopt);
        SetEnv("XDG_DATA_HOME", root + "/data");
        SetEnv("XDG_CONFIG_HOME", root + "/config");
        SetEnv("TMPDIR", root + "/tmp");
        SetEnv("RIDEDU_DEFAULT_FOLDER", work);
        ridedu::files::dirids::ForgetCache();
    }

    void TearDown() override
    {
        ridedu::files::SetReadOnlyMountCheck(nullptr);
        // Restored newest-first, so a name set twice gets back the value it had before the first
        // change.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        ridedu::files::dirids::ForgetCache();
        // Owner write is restored throughout before deletion, since a read-only folder left by a
        // test would stop rm from removing its contents.
        std::system(("chmod -R u+w '" + root + "' && rm -rf '" + root + "'").c_str());
    }

    // Records the variable's current value, or nullopt if unset, before changing it. A nullopt
    // value unsets the variable.
    void SetEnv(const std::string &name, const std::optional<std::string> &value)
    {
        const char *old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

    std::string W(const std::string &name) const { return work + "/" + name; }

    int32_t FolderId(const std::string &path)
    {
        int32_t id = 0;
        // On error the test is marked failed and 0 is returned.
        EXPECT_EQ(ridedu::files::dirids::IdForFolder(path, id), noErr) << path;
        return id;
    }

    // An FSSpec of a name in the work folder (which may not exist).
    FSSpec SpecFor(const std::string &macName)
    {
        FSSpec fileSpec{};
        // Volume 0 and folder 0 resolve the name against the default folder, which SetUp points at
        // work. fnfErr is accepted because the name may not exist yet.
        OSErr err = FSMakeFSSpec(0, 0, PStr(macName), &fileSpec);
        EXPECT_TRUE(err == noErr || err == fnfErr) << macName << ": " << err;
        return fileSpec;
    }

private:
    // Each variable SetEnv changed, with its prior value or nullopt, in the order they were set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace filestest
