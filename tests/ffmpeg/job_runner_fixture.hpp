// The state a job run reports to, for the job runner's tests: a running task record to watch and
// the task updates the run sent.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/task_record.hpp"
#include "support/state_fixture.hpp"
#include "support/temp_dir.hpp"

namespace lumivex::test {

class JobRunnerFixture : public StateFixture {
protected:
    // A running record to watch, as the jobs insert one.
    std::string insert_record() {
        TaskRecord t = new_task("transcode", "in.mp4");
        t.status = "running";
        return insert_task(state(), t).id;
    }

    std::vector<nlohmann::json> updates() {
        std::vector<nlohmann::json> out;
        for (const std::string& p : shell_->payloads("task:update")) out.push_back(nlohmann::json::parse(p));
        return out;
    }

    TempDir bin_;
};

}  // namespace lumivex::test
