// Start-up hook of the design system.
#pragma once

namespace sayvelo {

/// The design system draws with the desktop's own fonts, so there is nothing to register;
/// `registerFonts()` exists for the start-up sequence and does nothing, however often called.
struct DesignSystemBootstrap {
    DesignSystemBootstrap() = delete;
    static void registerFonts() {}
};

} // namespace sayvelo
