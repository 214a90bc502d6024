// A counter read and written without its mutex: clang's thread-safety analysis must reject it.
#include <Core/Mutex.hpp>

namespace {

class Counter {
public:
    void increment()
    {
        sayvelo::MutexLock lock(m_mutex);
        ++m_value;
    }
    int unguardedRead() const { return m_value; }

private:
    mutable sayvelo::Mutex m_mutex;
    int m_value SAYVELO_GUARDED_BY(m_mutex) = 0;
};

} // namespace

int main()
{
    Counter counter;
    counter.increment();
    return counter.unguardedRead();
}
