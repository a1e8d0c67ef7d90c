#pragma once
// GDAL reports through a global handler; while the importer works with it,
// its messages are kept quiet and the last one is quoted in our own error
// text.
#include <cpl_error.h>
#include <gdal.h>

#include <mutex>
#include <string>

namespace vimport {

struct QuietGdal {
    QuietGdal() {
        static std::once_flag registered;
        std::call_once(registered, [] { GDALAllRegister(); });
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    // " (GDAL: <its last message>)", or "" when it said nothing.
    static std::string cause() {
        const char* m = CPLGetLastErrorMsg();
        return m && *m ? std::string(" (GDAL: ") + m + ")" : "";
    }
};

}  // namespace vimport
