#include "engine/io/BundleRequest.h"

#include "engine/assets/AssetBundle.h"

#include <algorithm>

namespace Engine {

std::shared_ptr<BundleRequest> BundleRequest::Get(std::string url, std::string bundleName, BytesCheck check)
{
    auto request = std::make_shared<BundleRequest>(std::move(url), std::move(bundleName), std::move(check));
    request->Start();
    return request;
}

BundleRequest::BundleRequest(std::string url, std::string bundleName, BytesCheck check)
    : WebRequest(std::move(url)), m_BundleName(std::move(bundleName)), m_Check(std::move(check))
{
    if (m_BundleName.empty()) {
        const std::string& u = Url();
        const std::size_t slash = u.find_last_of("/!");
        m_BundleName = slash == std::string::npos ? u : u.substr(slash + 1);
    }
}

void BundleRequest::ReadFilePath(const std::string& path)
{
    // A check sees the whole file's bytes, so those are read and opened from
    // memory.
    if (m_Check) {
        WebRequest::ReadFilePath(path);
        return;
    }
    try {
        m_Bundle = AssetBundle::OpenFile(path, m_BundleName);
    } catch (const BundleError&) {
        m_NotABundle = true;
        throw; // the request ends with the container's text as its error
    }
}

std::uint64_t BundleRequest::FetchCost() const
{
    const std::uint64_t size = WebRequest::FetchCost();
    return Url().starts_with("file://") && !m_Check ? std::min(size, OPEN_COST) : size;
}

void BundleRequest::OnReceived()
{
    if (m_Bundle)
        return; // opened in place
    std::vector<std::uint8_t> bytes = TakeBytes();
    if (m_Check)
        bytes = m_Check(std::move(bytes));
    try {
        m_Bundle = AssetBundle::LoadFromMemory(std::move(bytes), m_BundleName);
    } catch (const BundleError&) {
        m_NotABundle = true;
        throw; // the request ends with the container's text as its error
    }
}

} // namespace Engine
