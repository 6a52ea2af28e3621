#ifndef CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_TYPES_H_
#define CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_TYPES_H_

// The process a process message comes from or goes to.
enum cef_process_id_t {
  PID_BROWSER,
  PID_RENDERER,
};
typedef cef_process_id_t CefProcessId;

// Attributes of a property set on a script object; they combine as bits.
enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

// Type of one element of a list value; VTYPE_INVALID for an index past the end.
enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
};
typedef cef_value_type_t CefValueType;

#endif  // CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_TYPES_H_
