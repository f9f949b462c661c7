// Shared by the POSIX file units: the fault seam's counter and the thread's last error.
#pragma once

namespace platform::detail {

// Counts one file operation. False when the fault seam makes it fail; the last error is set then.
bool BeginFileOperation();
void SetLastError(int code);

}  // namespace platform::detail
