// Windows stand-ins; filled in by the platform work.
namespace platform {}
