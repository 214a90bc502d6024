// What a wizard step that dictates holds while it shows: nothing pasted, no panel left behind.
#pragma once

namespace sayvelo {

class DictationCoordinator;

/// Lives exactly as long as a wizard step that dictates shows. Built, it turns paste
/// suppression on; destroyed, it turns it off and takes down the dictation panel when no
/// dictation is running any more, so a try that failed (its panel stays up with the reason) or
/// just ended does not outlive the step. A dictation still running keeps its panel and ends it
/// itself. Main thread only; owned by the step's session. The coordinator must outlive it.
class StepDictationScope {
public:
    explicit StepDictationScope(DictationCoordinator &coordinator);
    ~StepDictationScope();
    StepDictationScope(const StepDictationScope &) = delete;
    StepDictationScope &operator=(const StepDictationScope &) = delete;

private:
    DictationCoordinator &m_coordinator;
};

} // namespace sayvelo
