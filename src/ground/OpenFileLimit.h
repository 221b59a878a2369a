#pragma once

// A run keeps each of its logs open from the check of its first line until its turn, so that a
// rotation meanwhile cannot swap the file: a run over a thousand archived logs needs more
// descriptors than the usual soft limit of 1024. Raises the soft limit to the hard one, which
// any process may do; where that is refused the run says which log it could not open.
void RaiseOpenFileLimit();
