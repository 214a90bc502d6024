// A reply posted to a queue together with the result it is to receive.
#pragma once

#include <utility>

namespace sayvelo {

/// A reply and the result it is to receive, posted together to a main queue. Running it hands
/// the result to the reply. Destroyed without having run (a closing queue drops what it still
/// holds; an owner that is gone skips its replies) it discards an `Outcome` result quietly: that
/// result never reached a reader, so nobody failed to read it. A delivered outcome stays the
/// reply's to read. Move-only when its parts are; runs on the thread of the queue that holds it.
template <typename Reply, typename Result> class PendingReply {
public:
    PendingReply(Reply reply, Result result)
        : m_reply(std::move(reply)), m_result(std::move(result))
    {
    }
    PendingReply(PendingReply &&) = default;
    PendingReply &operator=(PendingReply &&) = delete;
    ~PendingReply()
    {
        if (!m_delivered) {
            if constexpr (requires { m_result.discard(); }) {
                m_result.discard();
            }
        }
    }

    void operator()()
    {
        m_delivered = true;
        m_reply(std::move(m_result));
    }

private:
    Reply m_reply;
    Result m_result;
    bool m_delivered = false;
};

} // namespace sayvelo
