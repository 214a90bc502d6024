// How many processors a new child, leading a session of its own, can count on at this moment.
#pragma once

#include <vector>

namespace sayvelo {

/// The processors a new group of threads gets when the scheduler shares `cores` equally between
/// groups, the others holding as many threads ready to run as `runningByGroup` says: a group that
/// needs less than an equal share keeps what it needs, and the rest is split between the others
/// and the new group. Whole processors, between 0 and `cores`.
int fairShareOfCores(int cores, std::vector<int> runningByGroup);

/// The threads of the whole machine running or ready to run now, the calling one aside, counted
/// by the group the scheduler shares the processors between: by session when the kernel groups
/// them so (autogroup), else each thread a group of its own. Processes that end meanwhile are
/// skipped. Reads `/proc`.
std::vector<int> runningThreadsByGroup();

/// `fairShareOfCores(cores, runningThreadsByGroup())`: what a team of threads in a session of its
/// own may take now without waiting for processors that other work holds.
int processorsForANewSession(int cores);

} // namespace sayvelo
