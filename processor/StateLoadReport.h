#pragma once

// setStateInformation gives no answer, yet a host must be told when a project's chunk did not
// load. A processor that can tell implements this; the VST3 client (built from the mended copy
// of the framework's module) asks it right after handing over a chunk.
class StateLoadReport
{
public:
    virtual ~StateLoadReport() = default;

    // Whether the last chunk given to setStateInformation replaced the state.
    virtual bool lastStateWasTaken() const noexcept = 0;
};
