// Placeholder translation unit; the recording fake of the OS layer lives here.
namespace platform::fake {}
