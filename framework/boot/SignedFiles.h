#pragma once
// Whether a file of the build folder may be used: the build folder is
// written by downloads (a patch), so when the app carries a public key
// (AppConst::SigningKeyFile in its packed content, written by `kwpack app`
// unless it packs --unsigned) a script bundle, an asset bundle or the
// manifest bundle taken from there is used only if the build folder's
// signed list (AppConst::BuildListFile and its detached signature) verifies
// under that key, belongs to the build and patch the folder holds (the
// app's build; the patch of the patch record, else the app's own), is no
// older than a patch the client accepted before (AppConst::PatchFloorFile),
// and names the file with its size and SHA-256. So a signed file put back
// from an older patch, or copied over another file's name, is refused.
// Otherwise one error names the file and the reason, and the app's own copy
// (its entry of the packed data file) is used instead. An app without a key
// uses the build folder as it finds it.
//
// A key file that is there but is no Ed25519 public key is reported once
// and counts as a key that verifies nothing: the build folder's copies are
// all refused, never all accepted.
//
// Safe from any thread: bundle loads check their bytes where they fetch them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KWFramework {

class SignedFiles {
public:
    // The signed list of a build folder (docs/formats.md, "Signed build
    // list").
    struct BuildList {
        struct Entry {
            std::uint64_t size = 0;
            std::string sha256;
        };
        int build = 0;
        int patch = 0;
        std::map<std::string, Entry> files;
    };
    static constexpr std::size_t MAX_BUILD_LIST_BYTES = 16u << 20;
    static constexpr std::size_t MAX_BUILD_LIST_FILES = 100000;
    static constexpr std::size_t MAX_NAME_BYTES = 1024;
    // The list's text; throws std::runtime_error saying what is wrong.
    static BuildList ReadBuildList(std::string_view text);
    // The text kwpack writes for a list (names in order, one file a line).
    static std::string WriteBuildList(const BuildList& list);

    // A patch list as `kwpack patch` writes it (docs/formats.md, "Patch
    // list"), for scripts that install one: at most MAX_PATCH_LIST_BYTES and
    // MAX_BUILD_LIST_FILES files, names that stay inside the build folder.
    struct PatchList {
        struct File {
            std::string name;
            std::uint64_t size = 0;
            std::string md5;
        };
        int build = 0;
        int patch = 0;
        int basePatch = 0;
        std::vector<File> files;
        std::vector<std::string> removed;
    };
    static constexpr std::size_t MAX_PATCH_LIST_BYTES = 4u << 20;
    // Throws std::runtime_error saying what is wrong.
    static PatchList ReadPatchList(std::string_view text);

    // Reads the key from the packed content on first use; LoadKey reads it
    // again, and the build folder's list at its next use (the patch check
    // does, on every start and reboot).
    static void LoadKey();
    static bool HasKey();

    // Nothing when the app has no key or bytes (the build folder's file
    // `name`, relative to PatchDataPath) are what the build folder's signed
    // list names; otherwise the reason they are refused.
    static std::optional<std::string> Refusal(const std::string& name, std::span<const std::uint8_t> bytes);

    // The bytes to use for the build folder's file `name`: bytes themselves
    // when they pass, else (the refusal logged) the app's own copy. Throws
    // std::runtime_error, with the refusal, when the app has no copy.
    // With errors given, the lines go there instead of the log, for a
    // caller that checks ahead and writes them when it uses the result.
    static std::vector<std::uint8_t> Trusted(const std::string& name, std::vector<std::uint8_t> bytes,
                                             std::vector<std::string>* errors = nullptr);

    // The file `name` of the build folder as the app packed it: its entry of
    // the packed data file; nothing when the data file has none or cannot be
    // read (a damaged one is logged, or added to errors).
    static std::optional<std::vector<std::uint8_t>> AppCopy(const std::string& name,
                                                            std::vector<std::string>* errors = nullptr);

    // Any file against its detached signature (path + ".sig") under the
    // app's key, for scripts that check what they download before they
    // install it. Nothing when it verifies; the reason otherwise (also when
    // the app has no key: there is nothing to verify with).
    static std::optional<std::string> CheckFile(const std::string& path);

    // A downloaded file against a downloaded signed list, for scripts that
    // check a patch before they install it: nothing when the list at
    // listPath verifies under the app's key (listPath + ".sig"), is the list
    // of that build and patch, and names `name` with the size and SHA-256 of
    // the file at path; the reason otherwise (also when the app has no key).
    static std::optional<std::string> CheckListedFile(const std::string& listPath, int build, int patch,
                                                      const std::string& name, const std::string& path);

    // Forgets the key (tests that change the packed content).
    static void ResetForTests();
};

} // namespace KWFramework
