// Text services. The host knows the capacity of return_msg and of its own
// ParamDef copies; anything else is taken to be a 32-byte name on the plug-in's stack.
#include "services/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/codes.h"
#include "host/param_def.h"

namespace lumetra {

// Works out the room at a destination before sprintf or strcpy writes there, then cuts the text to
// fit and reports the cut. TextCapacity searches the fields registered in the current call's
// context, so AddParamTextFields must run before the plug-in writes into a ParamDef. Both services
// catch exceptions, so none reaches the plug-in.
size_t TextCapacity(const CallContext* context, const char* dst) {
    if (context) {
        for (const TextField& f : context->text_fields) {
            // `dst` may point inside a field: 4 bytes into a field of 32 leaves 28.
            if (dst >= f.begin && dst < f.begin + f.size) return size_t(f.begin + f.size - dst);
        }
    }
    return kUnknownTextCapacity;
}

// Keeps pointers into `def`, which must stay in place while the context is in use and have its
// param_type set already.
void AddParamTextFields(CallContext& context, ParamDef& def) {
    context.text_fields.push_back({def.name, sizeof def.name});
    if (def.param_type == PARAM_TYPE_FIXED_SLIDER) {
        context.text_fields.push_back({def.u.slider.value_str, sizeof def.u.slider.value_str});
        context.text_fields.push_back({def.u.slider.value_desc, sizeof def.u.slider.value_desc});
    }
}

namespace {

void ReportCut(const char* service, size_t capacity) {
    CallContext* ctx = CurrentCall();
    // Outside a call there is no plug-in to blame, so the text is cut without a report.
    if (!ctx) return;
    ReportFault(*ctx->plugin, std::string(service) + ": text cut to fit a field of " +
                                  std::to_string(capacity) + " bytes");
}

}  // namespace

int32_t HostSprintf(char* dst, const char* format, ...) {
    if (!dst) return -1;
    try {
        size_t capacity = TextCapacity(CurrentCall(), dst);
        if (!format) {
            dst[0] = '\0';
            return -1;
        }
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(dst, capacity, format, args);
        va_end(args);
        if (n < 0) {
            dst[0] = '\0';
            return -1;
        }
        // vsnprintf returns the uncut length. With a capacity of 32, a text of 32 characters lacks
        // room for its NUL, so 31 are kept and 31 is returned.
        if (size_t(n) >= capacity) {
            ReportCut("sprintf", capacity);
            return int32_t(capacity - 1);
        }
        return n;
    } catch (...) {
        return -1;
    }
}

char* HostStrcpy(char* dst, const char* src) {
    if (!dst) return dst;
    try {
        size_t capacity = TextCapacity(CurrentCall(), dst);
        if (!src) src = "";
        // Reads no further than the destination could hold.
        size_t length = strnlen(src, capacity);
        // No NUL was found within the capacity, so the last byte is given up for one.
        if (length == capacity) {
            length = capacity - 1;
            ReportCut("strcpy", capacity);
        }
        // Source and destination may overlap, which memcpy does not allow.
        std::memmove(dst, src, length);
        dst[length] = '\0';
    } catch (...) {
        dst[0] = '\0';
    }
    return dst;
}

}  // namespace lumetra
