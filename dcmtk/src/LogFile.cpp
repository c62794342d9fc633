/*
 * Configures the toolkit's logging: one call installs a rolling file as the root logger's only
 * output, and the other sets how much reaches it.
 */
#include "LogFile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/fileap.h>
#include <dcmtk/oflog/layout.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/oflog.h>

namespace log4cplus = dcmtk::log4cplus;

void installLogFile()
{
    OFunique_ptr<log4cplus::Layout> layout(
        new log4cplus::PatternLayout("%-5p [%d{%d-%m-%Y %H:%M:%S:%q}]: %m%n", true));
    log4cplus::SharedAppenderPtr appender(
        new log4cplus::RollingFileAppender("dicom.log", 10485760, 1, true));
    appender->setLayout(OFmove(layout));

    log4cplus::Logger root = log4cplus::Logger::getRoot();
    // Clearing first makes the file the only destination, so no earlier appender keeps receiving
    // entries.
    root.removeAllAppenders();
    root.addAppender(appender);
}

void setToolkitLogLevel(bool verbose)
{
    // Changes only the root logger's level; the appenders stay as installed.
    OFLog::configure(verbose ? OFLogger::DEBUG_LOG_LEVEL : OFLogger::WARN_LOG_LEVEL);
}
