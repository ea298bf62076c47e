#pragma once

// The load state of a paged list, shared by its view model and the list widget.
enum class RefreshState {
    loading,  // a load is running
    offline,  // the last load failed for lack of network
    timeout,  // the last load timed out
    finish,   // the last load succeeded
    empty,    // the model has nothing to show
    fail,     // the last load failed otherwise
    init,     // nothing has been loaded yet
};
