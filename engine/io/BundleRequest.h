#pragma once
// The bundle kind of web request: fetches a file:// or jar:file:// URL and
// opens the bytes as an asset bundle. The bundle's bytes are the fetched
// ones, handed over rather than copied, so Bytes() stays empty.
//
// Fetch failures end with the web request's error text. Bytes that are not a
// bundle (no magic, truncated, inconsistent) end with the container's error
// text, IsNotABundle() set and no bundle.
#include "engine/io/WebRequest.h"

#include <memory>
#include <string>

namespace Engine {

class AssetBundle;

class BundleRequest : public WebRequest {
public:
    // Creates and starts a request. bundleName labels the bundle and its
    // errors; empty takes the last part of the URL.
    static std::shared_ptr<BundleRequest> Get(std::string url, std::string bundleName = {});

    BundleRequest(std::string url, std::string bundleName);

    // Null until fetched, after a failure, and for bytes that are not a bundle.
    const std::shared_ptr<AssetBundle>& Bundle() const { return m_Bundle; }
    bool IsNotABundle() const { return m_NotABundle; }

protected:
    void OnReceived() override;
    std::string TraceName() const override { return "Bundle load " + m_BundleName; }
    const char* TraceCategory() const override { return "bundle"; }

private:
    std::string m_BundleName;
    std::shared_ptr<AssetBundle> m_Bundle;
    bool m_NotABundle = false;
};

} // namespace Engine
