// The recording in-memory HTTP client.
#include "TranscriptionKit/FakeHTTPClient.hpp"

namespace sayvelo {
namespace {

// Answers requests from a handler instead of a network and records what was asked. send() goes
// through sendPreconnected() with no connection, so each request is stored together with, at the
// same index, the URL of the connection it used, or an empty text. preconnect() stores its URL and
// returns an object that remembers it. One mutex guards the three lists, and the readers return
// copies.
class FakePreconnection final : public HTTPPreconnection {
public:
    explicit FakePreconnection(std::string url) : url(std::move(url)) {}
    const std::string url;
};

} // namespace

FakeHTTPClient::FakeHTTPClient(Handler handler) : m_handler(std::move(handler)) {}

HTTPResponse FakeHTTPClient::send(const HTTPRequest &request, std::stop_token stop)
{
    return sendPreconnected(request, nullptr, std::move(stop));
}

std::unique_ptr<HTTPPreconnection> FakeHTTPClient::preconnect(const std::string &url,
                                                              std::stop_token)
{
    MutexLock lock(m_mutex);
    m_preconnects.push_back(url);
    return std::make_unique<FakePreconnection>(url);
}

HTTPResponse FakeHTTPClient::sendPreconnected(const HTTPRequest &request,
                                              std::unique_ptr<HTTPPreconnection> connection,
                                              std::stop_token)
{
    {
        MutexLock lock(m_mutex);
        m_capturedRequests.push_back(request);
        const auto *ours = dynamic_cast<const FakePreconnection *>(connection.get());
        m_connectionsUsed.push_back(ours ? ours->url : std::string());
    }
    // Runs after the lock is released, so the handler may take its time or call this client again
    // without a deadlock.
    return m_handler(request);
}

std::vector<HTTPRequest> FakeHTTPClient::requests() const
{
    MutexLock lock(m_mutex);
    return m_capturedRequests;
}

std::vector<std::string> FakeHTTPClient::preconnects() const
{
    MutexLock lock(m_mutex);
    return m_preconnects;
}

std::vector<std::string> FakeHTTPClient::connectionsUsed() const
{
    MutexLock lock(m_mutex);
    return m_connectionsUsed;
}

} // namespace sayvelo
