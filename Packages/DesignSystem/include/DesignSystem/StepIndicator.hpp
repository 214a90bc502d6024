// A row of progress dots.
#pragma once

#include <QWidget>

namespace sayvelo {

class Transition;

/// One 7-pixel dot per step, 4 pixels apart: dots up to the current step take the desktop's
/// accent colour, later ones its text colour faintly. Moving the step cross-fades the dots
/// over 0.2 s. A current step below 0 fills none, one at or past the last fills all; no steps
/// (or a negative count) draw nothing. Main thread only; owned by its Qt parent.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    StepIndicator(int totalSteps, int currentStep, QWidget *parent = nullptr);

    int totalSteps() const { return m_totalSteps; }
    int currentStep() const { return m_currentStep; }
    void setCurrentStep(int step);
    /// The colour of dot `index` as drawn now.
    QColor dotColor(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_totalSteps;
    int m_currentStep;
    Transition *m_position = nullptr;
};

} // namespace sayvelo
