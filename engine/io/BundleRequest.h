#pragma once
// The bundle kind of web request: opens a file:// or jar:file:// URL as an
// asset bundle, on the file worker. A file on disk is opened in place
// (AssetBundle::OpenFile: only its header and tables are read, its assets
// when they load) unless a check is given; an archive entry, or a file with
// a check, is read whole, and the bundle keeps those bytes, handed over
// rather than copied. Bytes() stays empty either way.
//
// Fetch failures end with the web request's error text. Bytes that are not a
// bundle (no magic, truncated, inconsistent) end with the container's error
// text, IsNotABundle() set and no bundle.
//
// A check given to Get sees the fetched bytes first, on the thread that
// fetched them, and returns the bytes to open: the same, or others in their
// place (the client's signature check swaps in the app's own copy). A check
// that throws ends the request with its text.
#include "engine/io/WebRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Engine {

class AssetBundle;

class BundleRequest : public WebRequest {
public:
    using BytesCheck = std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>;

    // Creates and starts a request. bundleName labels the bundle and its
    // errors; empty takes the last part of the URL.
    static std::shared_ptr<BundleRequest> Get(std::string url, std::string bundleName = {}, BytesCheck check = {});

    BundleRequest(std::string url, std::string bundleName, BytesCheck check = {});

    // Null until fetched, after a failure, and for bytes that are not a bundle.
    const std::shared_ptr<AssetBundle>& Bundle() const { return m_Bundle; }
    bool IsNotABundle() const { return m_NotABundle; }

    // What the worker's budget counts for opening a file in place: at most
    // this much of it (the header and tables lie at its start).
    static constexpr std::uint64_t OPEN_COST = 1u << 20;

protected:
    void OnReceived() override;
    void ReadFilePath(const std::string& path) override;
    std::uint64_t FetchCost() const override;
    std::string TraceName() const override { return "Bundle load " + m_BundleName; }
    const char* TraceCategory() const override { return "bundle"; }

private:
    std::string m_BundleName;
    BytesCheck m_Check;
    std::shared_ptr<AssetBundle> m_Bundle;
    bool m_NotABundle = false;
};

} // namespace Engine
