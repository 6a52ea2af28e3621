/*
 * Converts between C++ script values and Duktape's value stack, and lets scripts call C++
 * handlers. FromStack copies primitives and keeps objects in the context's stash; Push does the
 * reverse. CreateFunction makes an engine function that carries a handler slot and a name; when a
 * script calls it, CallNativeFunction has them read back, the arguments converted and the handler
 * run with its context current, then returns or throws the outcome. SetValue and ExecuteFunction
 * work in the other direction, pushing operands and entering the engine through protected calls,
 * so that script errors come back as false or null.
 */
#include "script_value.h"

#include <duktape.h>

#include <cmath>
#include <limits>

namespace {

// Both are stored on each native function as hidden symbols, property keys that ordinary script
// code cannot name.
const char kHandlerSlotKey[] = DUK_HIDDEN_SYMBOL("handlerSlot");
const char kFunctionNameKey[] = DUK_HIDDEN_SYMBOL("functionName");

// Engine strings hold one code unit per character, written like UTF-8
// (surrogates too, each on its own), which keeps script lengths in UTF-16.
std::string ToEngineBytes(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char16_t unit : text) {
    if (unit < 0x80) {
      bytes.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      // For example, 0x20AC becomes E2 82 AC, and the surrogate 0xD83D becomes ED A0 BD by itself
      // instead of joining its partner in a four-byte sequence.
      bytes.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return bytes;
}

// Reverses ToEngineBytes and also accepts four-byte sequences. Continuation bytes are not checked,
// and a stray one in lead position is taken as a character of its own value.
std::u16string FromEngineBytes(const unsigned char* bytes, size_t size) {
  std::u16string text;
  text.reserve(size);
  size_t pos = 0;
  while (pos < size) {
    const unsigned char lead = bytes[pos];
    size_t length = 1;
    unsigned long code = lead;
    if (lead >= 0xF0) {
      length = 4, code = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3, code = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2, code = lead & 0x1F;
    }
    // A sequence cut short by the end yields one U+FFFD and stops the decoding, so no byte past
    // size is read.
    if (pos + length > size) {
      text.push_back(0xFFFD);
      break;
    }
    for (size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[pos + i] & 0x3F);
    pos += length;
    if (code < 0x10000) {
      text.push_back(static_cast<char16_t>(code));
    } else {
      // Splits the code into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D
      // and 0xDE00.
      text.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return text;
}

// Runs inside a protected call: stack [object key value].
duk_ret_t DefineProperty(duk_context* engine, void* flags) {
  duk_def_prop(engine, 0, *static_cast<duk_uint_t*>(flags));
  return 0;
}

duk_uint_t DefinitionFlags(cef_v8_propertyattribute_t attribute) {
  // The HAVE bits state all three attributes outright, so one left out below is set to false
  // instead of keeping an earlier value. READONLY alone gives a property that is enumerable and
  // configurable but not writable.
  duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE |
                     DUK_DEFPROP_HAVE_ENUMERABLE | DUK_DEFPROP_HAVE_CONFIGURABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= DUK_DEFPROP_WRITABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= DUK_DEFPROP_ENUMERABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= DUK_DEFPROP_CONFIGURABLE;
  return flags;
}

// Calls the handler of the running native function. Leaves the call's
// result on the stack and returns true, or leaves the error to throw and
// returns false. All C++ objects are gone when it returns, so the caller
// may throw (the engine unwinds with longjmp).
bool RunNativeFunction(duk_context* engine) {
  // The heap's user data is read as the ScriptContext owning the engine; a plain C callback has no
  // other argument to find it by.
  duk_memory_functions functions;
  duk_get_memory_functions(engine, &functions);
  auto* context = static_cast<ScriptContext*>(functions.udata);

  CefV8ValueList arguments;
  // With DUK_VARARGS the stack starts out holding exactly the arguments passed, so its height is
  // their count. It must be read before this and the function are pushed.
  const duk_idx_t count = duk_get_top(engine);
  for (duk_idx_t i = 0; i < count; ++i) arguments.push_back(ScriptValue::FromStack(context, i));
  duk_push_this(engine);
  CefRefPtr<CefV8Value> object = ScriptValue::FromStack(context, -1);
  duk_push_current_function(engine);
  duk_get_prop_string(engine, -1, kHandlerSlotKey);
  const size_t slot = duk_get_uint(engine, -1);
  duk_get_prop_string(engine, -2, kFunctionNameKey);
  const CefString name(TextAt(engine, -1));
  // Drops this, the function, the slot and the name, leaving the arguments.
  duk_pop_n(engine, 4);

  CefRefPtr<CefV8Value> retval;
  CefString exception;
  bool handled = false;
  {
    ScopedCurrentContext current(context);
    handled = context->handler(slot)->Execute(name, object, arguments, retval, exception);
  }
  if (handled && !exception.empty()) {
    const std::string message = ToEngineBytes(exception.ToString16());
    duk_push_error_object(engine, DUK_ERR_ERROR, "%s", message.c_str());
    return false;
  }
  // A result that Push refuses, being an object of another context, reaches the script as
  // undefined.
  if (!handled || !ScriptValue::Push(context, retval)) duk_push_undefined(engine);
  return true;
}

duk_ret_t CallNativeFunction(duk_context* engine) {
  // Returning 1 makes the top stack value the call's result; otherwise the top value is the error
  // that duk_throw raises.
  if (RunNativeFunction(engine)) return 1;
  return duk_throw(engine);
}

ScriptContext* CurrentScriptContext() {
  // The downcast holds because the list of current contexts contains ScriptContext objects only.
  // The raw pointer owns nothing: the list's reference keeps the context alive while it is
  // current.
  return static_cast<ScriptContext*>(CefV8Context::GetCurrentContext().get());
}

}  // namespace

void PushText(duk_hthread* engine, const std::u16string& text) {
  const std::string bytes = ToEngineBytes(text);
  duk_push_lstring(engine, bytes.data(), bytes.size());
}

std::u16string TextAt(duk_hthread* engine, int index) {
  duk_size_t size = 0;
  const char* bytes = duk_get_lstring(engine, index, &size);
  if (!bytes) return std::u16string();
  return FromEngineBytes(reinterpret_cast<const unsigned char*>(bytes), size);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return new ScriptValue(ScriptValue::Kind::kUndefined);
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  ScriptContext* context = CurrentScriptContext();
  if (!context || !handler) return nullptr;
  duk_hthread* engine = context->engine();
  duk_push_c_function(engine, CallNativeFunction, DUK_VARARGS);
  duk_push_uint(engine, static_cast<duk_uint_t>(context->AdoptHandler(handler)));
  duk_put_prop_string(engine, -2, kHandlerSlotKey);
  PushText(engine, name.ToString16());
  duk_put_prop_string(engine, -2, kFunctionNameKey);
  CefRefPtr<CefV8Value> function = ScriptValue::FromStack(context, -1);
  duk_pop(engine);
  return function;
}

CefRefPtr<ScriptValue> ScriptValue::FromStack(ScriptContext* context, int index) {
  duk_hthread* engine = context->engine();
  switch (duk_get_type(engine, index)) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
      return new ScriptValue(Kind::kUndefined);
    case DUK_TYPE_NULL:
      return new ScriptValue(Kind::kNull);
    case DUK_TYPE_BOOLEAN: {
      auto* boolean = new ScriptValue(Kind::kBool);
      boolean->boolean_ = duk_get_boolean(engine, index);
      return boolean;
    }
    case DUK_TYPE_NUMBER: {
      auto* number = new ScriptValue(Kind::kNumber);
      number->number_ = duk_get_number(engine, index);
      return number;
    }
    case DUK_TYPE_STRING: {
      auto* string = new ScriptValue(Kind::kString);
      string->text_ = TextAt(engine, index);
      return string;
    }
    // Each conversion takes a new id, so two values made from the same object can be forgotten
    // independently.
    default: {
      auto* object =
          new ScriptValue(duk_is_function(engine, index) ? Kind::kFunction : Kind::kObject);
      // This counted reference keeps the engine alive as long as the value, which the destructor
      // relies on.
      object->context_ = context;
      object->id_ = context->Remember(index);
      return object;
    }
  }
}

bool ScriptValue::Push(ScriptContext* context, CefRefPtr<CefV8Value> value) {
  duk_hthread* engine = context->engine();
  if (!value) {
    duk_push_undefined(engine);
    return true;
  }
  auto* script_value = static_cast<ScriptValue*>(value.get());
  switch (script_value->kind_) {
    case Kind::kUndefined:
      duk_push_undefined(engine);
      return true;
    case Kind::kNull:
      duk_push_null(engine);
      return true;
    case Kind::kBool:
      duk_push_boolean(engine, script_value->boolean_);
      return true;
    case Kind::kNumber:
      duk_push_number(engine, script_value->number_);
      return true;
    case Kind::kString:
      PushText(engine, script_value->text_);
      return true;
    case Kind::kObject:
    case Kind::kFunction:
      if (script_value->context_.get() != context) return false;
      context->Recall(script_value->id_);
      return true;
  }
  return false;
}

ScriptValue::~ScriptValue() {
  // The body runs before context_ is released, so the heap still exists even when this value holds
  // the last reference to the context.
  if (context_) context_->Forget(id_);
}

bool ScriptValue::IsInt() {
  // Judges the value, not how it was written: 3.0 passes, while 3.5, NaN and 2147483648 do not.
  return kind_ == Kind::kNumber && std::isfinite(number_) && std::trunc(number_) == number_ &&
         number_ >= std::numeric_limits<int32_t>::min() &&
         number_ <= std::numeric_limits<int32_t>::max();
}

int32_t ScriptValue::GetIntValue() {
  if (kind_ != Kind::kNumber || !std::isfinite(number_)) return 0;
  // Wraps modulo 2^32: 4294967301 gives 5, while -1 becomes 4294967295 and converts back to -1.
  // NaN and infinities have already returned 0.
  const double wrapped = std::fmod(std::trunc(number_), 4294967296.0);
  const double unsigned_value = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
  return static_cast<int32_t>(static_cast<uint32_t>(unsigned_value));
}

CefString ScriptValue::GetStringValue() {
  if (kind_ != Kind::kString) return CefString();
  return CefString(text_);
}

bool ScriptValue::SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                           PropertyAttribute attribute) {
  if (!IsObjectLike() || !context_->is_valid()) return false;
  duk_hthread* engine = context_->engine();
  context_->Recall(id_);
  PushText(engine, key.ToString16());
  if (!Push(context_.get(), value)) {
    // The refused Push added nothing, so just the object and the key are removed.
    duk_pop_2(engine);
    return false;
  }
  duk_uint_t flags = DefinitionFlags(attribute);
  // The protected call replaces the three operands with one value, whether it succeeds or fails,
  // so one pop follows. An error thrown by the definition is reported as false.
  const bool defined = duk_safe_call(engine, DefineProperty, &flags, 3, 1) == DUK_EXEC_SUCCESS;
  duk_pop(engine);
  return defined;
}

CefRefPtr<CefV8Value> ScriptValue::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) {
  if (kind_ != Kind::kFunction || !context_->is_valid()) return nullptr;
  duk_hthread* engine = context_->engine();
  const duk_idx_t base = duk_get_top(engine);
  context_->Recall(id_);
  bool pushed = Push(context_.get(), object);
  for (const CefRefPtr<CefV8Value>& argument : arguments) {
    // After the first refusal the && skips the remaining pushes.
    pushed = pushed && Push(context_.get(), argument);
  }
  if (!pushed) {
    // How many values were pushed depends on where the refusal came. If the second argument was
    // refused, the function, this and the first argument are still there, so the saved height is
    // restored.
    duk_set_top(engine, base);
    return nullptr;
  }
  // Success and error alike replace the function, this and the arguments with one value. The error
  // value is discarded, so the caller learns only that the call failed.
  if (duk_pcall_method(engine, static_cast<duk_idx_t>(arguments.size())) != DUK_EXEC_SUCCESS) {
    duk_pop(engine);
    return nullptr;
  }
  CefRefPtr<CefV8Value> result = ScriptValue::FromStack(context_.get(), -1);
  duk_pop(engine);
  return result;
}
