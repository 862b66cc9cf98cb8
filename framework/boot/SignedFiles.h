#pragma once
// Whether a file of the build folder may be used: the build folder is
// written by downloads (a patch), so when the app carries a public key
// (AppConst::SigningKeyFile in its packed content, written by
// `kwpack app --sign-key`) a script bundle, an asset bundle or the manifest
// bundle taken from there is used only if its detached signature NAME.sig
// verifies. Otherwise one error names the file and the reason, and the
// app's own copy (its entry of the packed data file) is used instead. An
// app without a key uses the build folder as it finds it.
//
// A key file that is there but is no Ed25519 public key is reported once
// and counts as a key that verifies nothing: the build folder's copies are
// all refused, never all accepted.
//
// Safe from any thread: bundle loads check their bytes where they fetch them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace KWFramework {

class SignedFiles {
public:
    // Reads the key from the packed content on first use; LoadKey reads it
    // again (the patch check does, on every start and reboot).
    static void LoadKey();
    static bool HasKey();

    // Nothing when the app has no key or bytes (the build folder's file
    // `name`, relative to PatchDataPath) verify against name.sig there;
    // otherwise the reason they are refused.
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

    // Forgets the key (tests that change the packed content).
    static void ResetForTests();
};

} // namespace KWFramework
