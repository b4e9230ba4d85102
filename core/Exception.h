// The system's error classes. `Exception` and `EComError` are shared with the
// store component (twktools/TWKerrors.h); the rest belong to the system.
#pragma once

#include "twktools/TWKerrors.h"

// Cancel by the user. Never recorded as an error.
class EAbort : public Exception {
public:
  EAbort() : Exception(QStringLiteral("User cancelled")) {}
};

// An error with what helps beyond its message: the programs print the
// message as always and the hint (one or more lines) after it, on standard
// error.
class EHinted : public Exception {
public:
  EHinted(const QString& message, QString hint) : Exception(message), FHint(std::move(hint)) {}
  const QString& Hint() const { return FHint; }

private:
  QString FHint;
};

// An operating-system failure with its errno and the system's text for it.
class EOSError : public Exception {
public:
  EOSError(int code, const QString& message) : Exception(message), FErrorCode(code) {}
  int ErrorCode() const { return FErrorCode; }

  // The error of the last failed call (errno), optionally naming what failed.
  [[nodiscard]] static EOSError FromErrno(int code, const QString& what = QString());

private:
  int FErrorCode;
};

// Raises EOSError for errno, with `what` (usually a path) in the message.
[[noreturn]] void RaiseLastOSError(const QString& what = QString());
