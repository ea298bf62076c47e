#pragma once

// Runs the module's start-up sequence in the current engine.
class Nimvara
{
public:
    // Starts the start-up and returns without waiting for it.
    static void runAppWithEnv(bool isProduction);
};
