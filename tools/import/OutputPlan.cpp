// The checks every planned output passes before the run writes anything.
#include <sys/stat.h>

#include "FileChecks.h"
#include "OutputFiles.h"
#include "TempFiles.h"

namespace vimport {

namespace {

std::string cannotWrite(const PlannedOutput& out, const std::string& cause) {
    return "cannot write " + out.path + ": " + cause;
}

// An existing output must be a regular file (a link to one counts), and is
// replaced only when the user said so.
bool checkKind(const PlannedOutput& out, bool overwrite, std::string& error) {
    struct stat link, st;
    // Nothing found under the name means nothing to replace. A path that fails for another reason
    // passes too, and its error comes from create().
    if (::lstat(out.path.c_str(), &link) != 0) return true;
    if (::stat(out.path.c_str(), &st) != 0) st = link;  // a link to nothing
    if (!S_ISREG(st.st_mode)) {
        error = cannotWrite(out, std::string("it is ") + fileKindName(st.st_mode) + ", not a regular file");
        return false;
    }
    if (!overwrite) {
        error = cannotWrite(out, "it exists; give --overwrite to replace it");
        return false;
    }
    return true;
}

}  // namespace

// Works in two passes: first every output is compared with the inputs and the outputs before it,
// then each one's kind is checked. The order matters for the message: an output that is also an
// input must not be answered with the advice to give --overwrite.
bool checkOutputPlan(const OutputPlan& plan, std::string& error) {
    std::vector<std::pair<std::string, FileIdentity>> inputs;
    for (const std::string& in : plan.inputs) {
        std::string local = localFileOf(in);
        // Inputs for which localFileOf() gives no name are left out of the comparison.
        if (!local.empty()) inputs.push_back({local, identify(local)});
    }
    std::vector<const PlannedOutput*> outputs;
    std::vector<FileIdentity> ids, temps;
    for (const PlannedOutput& out : plan.outputs) {
        if (out.path.empty()) continue;
        outputs.push_back(&out);
        ids.push_back(identify(out.path));
        // The temporary names count as well, since one output could be named like another's
        // temporary.
        temps.push_back(identify(tempNameFor(out.path)));
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const auto& [name, id] : inputs)
            if (ids[i] == id) {
                error = cannotWrite(*outputs[i], "it is the input " + name);
                return false;
            }
        // With j below i each pair is met once, so the temporary names are compared in both
        // directions.
        for (size_t j = 0; j < i; ++j)
            if (ids[i] == ids[j] || ids[i] == temps[j] || temps[i] == ids[j]) {
                error = cannotWrite(*outputs[i], std::string(outputs[j]->option) + " and " + outputs[i]->option +
                                                     " name the same file");
                return false;
            }
    }
    for (const PlannedOutput* out : outputs)
        if (!checkKind(*out, plan.overwrite, error)) return false;
    return true;
}

}  // namespace vimport
