// The recording in-memory HTTP client.
#include "TranscriptionKit/FakeHTTPClient.hpp"

namespace sayvelo {

FakeHTTPClient::FakeHTTPClient(Handler handler) : m_handler(std::move(handler)) {}

HTTPResponse FakeHTTPClient::send(const HTTPRequest &request, std::stop_token)
{
    {
        MutexLock lock(m_mutex);
        m_capturedRequests.push_back(request);
    }
    return m_handler(request);
}

std::vector<HTTPRequest> FakeHTTPClient::requests() const
{
    MutexLock lock(m_mutex);
    return m_capturedRequests;
}

} // namespace sayvelo
