/*
 * Adapts the data file dialog's calls to the data-file functions on one ProgrammingState. A load
 * and a save both go through Run. Run clears the last refusal and sets hooks that record a refusal
 * and, for each record, pump events and post a step count. It then sets the folder and name and
 * runs the operation, all under one lock.
 */
#include "app/data_file_services.h"

#include "programming/state.h"
#include "settings/data_file.h"
#include "settings/speed_dial.h"
#include "settings/speed_dial_lines.h"

namespace qzs::app {

StateDataFileServices::StateDataFileServices(ProgrammingState& state, EventPump pump)
    : state_(state), pump_(std::move(pump)) {}

int StateDataFileServices::Run(bool save, int kind, const std::string& folder,
                               const std::string& name) {
    int records = 0;
    last_refusal_.clear();
    DataFileHooks hooks;
    hooks.refused = [this](const std::string& why) { last_refusal_ = why; };
    // The count covers this call only: the first record posts 1 and the third posts 3.
    hooks.progress = [this, &records] {
        if (pump_) pump_();
        ProgressRegistry::Instance().Post(kFileCreationCaption, WM_UPDATE_BYSTEP, ++records);
    };
    // Taken after the hooks are built and held through the operation, so the folder and name set
    // here are the ones the load or save uses.
    ApplicationLock::Guard guard(state_.lock);
    state_.data_file.folder = folder;
    state_.data_file.name = name;
    return save ? qzs::SaveDataFile(state_, kind, hooks) : qzs::LoadDataFile(state_, kind, hooks);
}

int StateDataFileServices::LoadDataFile(int kind, const std::string& folder,
                                        const std::string& name) {
    return Run(false, kind, folder, name);
}

int StateDataFileServices::SaveDataFile(int kind, const std::string& folder,
                                        const std::string& name) {
    return Run(true, kind, folder, name);
}

void StateDataFileServices::CommitSpeedDialPage(int flag, int page, int scope) {
    qzs::CommitSpeedDialPage(state_, flag, page, scope);
}

void StateDataFileServices::CountFreeSpeedDialRows(int telephone) {
    qzs::CountFreeSpeedDialRows(state_, telephone);
}

}  // namespace qzs::app
