#pragma once

// Replaces every appender of the toolkit's root logger by the rolling "dicom.log"
// in the working directory (10 MiB, one backup, flushed after every entry).
void installLogFile();

// Sets the toolkit's root log level: debug when verbose, else warning.
void setToolkitLogLevel(bool verbose);
