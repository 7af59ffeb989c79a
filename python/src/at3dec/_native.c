/*
 * at3dec._native: the thin layer between Python and the public C API.
 *
 * Everything a host can decode goes through include/at3dec/at3dec.h; this file
 * only moves bytes between Python objects and those calls, and lets go of the
 * interpreter lock while the library works, so threads decoding different files
 * run at the same time. The Python package (__init__.py) builds the friendly
 * interface on top.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "at3dec/at3dec.h"

/* at3dec.Error, handed over by the package when it is imported. */
static PyObject *error_class = NULL;

/* Raises at3dec.Error(code, the library's text), its cause set to `cause`
 * (stolen; may be null). Returns null for the caller to pass on. */
static PyObject *raise_error(int code, PyObject *cause) {
    if (error_class == NULL) {
        Py_XDECREF(cause);
        PyErr_SetString(PyExc_RuntimeError, "at3dec._native is used without the at3dec package");
        return NULL;
    }
    PyObject *exc = PyObject_CallFunction(error_class, "is", code, at3dec_strerror(code));
    if (exc == NULL) {
        Py_XDECREF(cause);
        return NULL;
    }
    if (cause != NULL) {
        Py_INCREF(cause);
        PyException_SetContext(exc, cause);
        PyException_SetCause(exc, cause);
    }
    PyErr_SetObject((PyObject *)Py_TYPE(exc), exc);
    Py_DECREF(exc);
    return NULL;
}

/* Takes the exception being raised off the thread (null when there is none),
 * as one object carrying its traceback. */
static PyObject *take_exception(void) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == NULL) return NULL;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != NULL && traceback != NULL) PyException_SetTraceback(value, traceback);
    Py_DECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

/* Raises an exception taken by take_exception() again (stolen; null: none). */
static void restore_exception(PyObject *exception) {
    if (exception == NULL) return;
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    PyObject *type = (PyObject *)Py_TYPE(exception);
    Py_INCREF(type);
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

/* The package's function that takes the library's messages: (level, line). */
static PyObject *log_function = NULL;

/* The library's log callback: hands each message to log_function. It runs on
 * the thread of the library call, with or without the lock held. */
static void log_to_python(void *opaque, int level, const char *line) {
    (void)opaque;
    PyGILState_STATE state = PyGILState_Ensure();
    if (log_function != NULL) {
        PyObject *raised = take_exception();
        PyObject *result = PyObject_CallFunction(log_function, "is", level, line);
        if (result == NULL) PyErr_WriteUnraisable(log_function);
        Py_XDECREF(result);
        restore_exception(raised);
    }
    PyGILState_Release(state);
}

/* Settings that send messages down to `level` (0: none) to log_function and
 * cap the instruction set at max_simd (AT3DEC_SIMD_*, 0: no cap). */
static const At3decSettings *reader_settings(At3decSettings *settings, int level, int max_simd) {
    at3dec_default_settings(settings);
    if (level > 0 && log_function != NULL) {
        settings->log = log_to_python;
        settings->log_level = level;
    }
    settings->max_simd = max_simd;
    return settings;
}

/* ------------------------------------------------------------- functions */

static PyObject *native_set_error_class(PyObject *module, PyObject *cls) {
    (void)module;
    if (!PyType_Check(cls) || !PyType_IsSubtype((PyTypeObject *)cls, (PyTypeObject *)PyExc_Exception)) {
        PyErr_SetString(PyExc_TypeError, "the error class must be an Exception subclass");
        return NULL;
    }
    PyObject *old = error_class;
    Py_INCREF(cls);
    error_class = cls;
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

static PyObject *native_set_log_function(PyObject *module, PyObject *fn) {
    (void)module;
    if (fn != Py_None && !PyCallable_Check(fn)) {
        PyErr_SetString(PyExc_TypeError, "the log function must be callable or None");
        return NULL;
    }
    PyObject *old = log_function;
    if (fn == Py_None) {
        log_function = NULL;
    } else {
        Py_INCREF(fn);
        log_function = fn;
    }
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

static PyObject *native_version(PyObject *module, PyObject *unused) {
    (void)module;
    (void)unused;
    return PyUnicode_FromString(at3dec_version());
}

static PyObject *native_version_number(PyObject *module, PyObject *unused) {
    (void)module;
    (void)unused;
    return PyLong_FromUnsignedLong(at3dec_version_number());
}

/* An int argument; -1 with an exception when it is not one or out of range. */
static int int_argument(PyObject *arg, int *value) {
    const long v = PyLong_AsLong(arg);
    if (v == -1 && PyErr_Occurred()) return -1;
    if (v < INT_MIN || v > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "value out of range for a C int");
        return -1;
    }
    *value = (int)v;
    return 0;
}

static PyObject *native_supports(PyObject *module, PyObject *arg) {
    (void)module;
    int tag;
    if (int_argument(arg, &tag) != 0) return NULL;
    return PyBool_FromLong(at3dec_supports(tag));
}

static PyObject *native_simd_level(PyObject *module, PyObject *arg) {
    (void)module;
    int max_simd;
    if (int_argument(arg, &max_simd) != 0) return NULL;
    At3decSettings settings;
    at3dec_default_settings(&settings);
    settings.max_simd = max_simd;
    return PyLong_FromLong(at3dec_simd_level(&settings));
}

static PyObject *native_strerror(PyObject *module, PyObject *arg) {
    (void)module;
    int code;
    if (int_argument(arg, &code) != 0) return NULL;
    return PyUnicode_FromString(at3dec_strerror(code));
}

/* decode_wave(buffer, log_level=0, max_simd=0) -> bytes: the whole coded file
 * to the program's output. */
static PyObject *native_decode_wave(PyObject *module, PyObject *args) {
    (void)module;
    PyObject *arg;
    int log_level = 0, max_simd = 0;
    if (!PyArg_ParseTuple(args, "O|ii:decode_wave", &arg, &log_level, &max_simd)) return NULL;
    Py_buffer input;
    if (PyObject_GetBuffer(arg, &input, PyBUF_SIMPLE) != 0) return NULL;
    At3decSettings settings;
    reader_settings(&settings, log_level, max_simd);
    unsigned char *output = NULL;
    size_t output_size = 0;
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_decode_wave_with_settings((const unsigned char *)input.buf, (size_t)input.len, &settings,
                                              &output, &output_size);
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&input);
    if (result != AT3DEC_OK) return raise_error(result, NULL);
    PyObject *bytes = NULL;
    if (output_size > (size_t)PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
    } else {
        bytes = PyBytes_FromStringAndSize((const char *)output, (Py_ssize_t)output_size);
    }
    at3dec_free(output);
    return bytes;
}

/* ---------------------------------------------------------------- Reader */

/*
 * One open at3dec_file reader and whatever keeps its input alive: the
 * caller's buffer, a C stream of a path, or a Python binary file object.
 */
typedef struct {
    PyObject_HEAD
    At3decFile *file;
    Py_buffer memory;   /* the image of a memory source */
    int has_memory;
    PyObject *stream;   /* a Python file object source */
    int64_t base;       /* the stream offset where the coded file starts */
    int64_t size;       /* its size from there */
    int use_readinto;
    PyObject *pending;  /* the first exception a stream call raised */
    PyObject *window;   /* a bytearray the file object's readinto() fills */
    int busy;           /* a call into the reader is running without the lock */
    int rewind;         /* a call failed: the position is `resume`, not the reader's */
    uint64_t resume;
} Reader;

static PyTypeObject ReaderType;

static Reader *reader_new(void) {
    Reader *r = PyObject_GC_New(Reader, &ReaderType);
    if (r == NULL) return NULL;
    r->file = NULL;
    memset(&r->memory, 0, sizeof r->memory);
    r->has_memory = 0;
    r->stream = NULL;
    r->base = 0;
    r->size = 0;
    r->use_readinto = 0;
    r->pending = NULL;
    r->window = NULL;
    r->busy = 0;
    r->rewind = 0;
    r->resume = 0;
    PyObject_GC_Track((PyObject *)r);
    return r;
}

static void reader_release(Reader *r) {
    At3decFile *file = r->file;
    r->file = NULL;
    at3dec_file_close(file);
    if (r->has_memory) {
        r->has_memory = 0;
        PyBuffer_Release(&r->memory);
    }
    Py_CLEAR(r->stream);
    Py_CLEAR(r->pending);
    Py_CLEAR(r->window);
}

static int reader_traverse(Reader *r, visitproc visit, void *arg) {
    Py_VISIT(r->stream);
    Py_VISIT(r->pending);
    Py_VISIT(r->window);
    if (r->has_memory) Py_VISIT(r->memory.obj);
    return 0;
}

static int reader_clear(Reader *r) {
    if (!r->busy) reader_release(r);
    return 0;
}

static void reader_dealloc(Reader *r) {
    PyObject_GC_UnTrack((PyObject *)r);
    reader_release(r);
    PyObject_GC_Del(r);
}

/* Whether the reader may be used now. A reader is used by one thread at a
 * time; this turns a second thread's call (or a call from inside a stream
 * method the reader is running) into an exception instead of a race. */
static int reader_check(const Reader *r, int need_open) {
    if (r->busy) {
        PyErr_SetString(PyExc_RuntimeError,
                        "this at3dec.File is in use by another call (a File must not be shared between threads)");
        return -1;
    }
    if (need_open && r->file == NULL) {
        PyErr_SetString(PyExc_ValueError, "I/O operation on a closed at3dec.File");
        return -1;
    }
    return 0;
}

/* Checks the reader and marks it in use for a call made without the lock. */
static int reader_claim(Reader *r, int need_open) {
    if (reader_check(r, need_open) != 0) return -1;
    r->busy = 1;
    return 0;
}

/* Ends a call: raises for a failed result, preferring what a stream method
 * raised (an interrupt or an exit passes through as it is; anything else
 * becomes the cause of at3dec.Error). Returns 0 when all went well. */
static int reader_finish(Reader *r, int result) {
    r->busy = 0;
    PyObject *pending = r->pending;
    r->pending = NULL;
    if (pending != NULL && !PyErr_GivenExceptionMatches(pending, PyExc_Exception)) {
        PyErr_SetObject((PyObject *)Py_TYPE(pending), pending);
        Py_DECREF(pending);
        return -1;
    }
    if (result != AT3DEC_OK) {
        raise_error(result, pending);
        return -1;
    }
    Py_XDECREF(pending);
    return 0;
}

/* Callbacks over a path: a C stream, used without the interpreter lock. */

static int64_t path_read(void *opaque, unsigned char *buffer, size_t size) {
    FILE *f = (FILE *)opaque;
    const size_t got = fread(buffer, 1, size, f);
    if (got < size && ferror(f)) {
        clearerr(f);
        return -1;
    }
    return (int64_t)got;
}

static int path_seek(void *opaque, uint64_t offset) {
    if (offset > (uint64_t)INT64_MAX) return -1;
    return fseeko((FILE *)opaque, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int64_t path_size(void *opaque) {
    struct stat st;
    if (fstat(fileno((FILE *)opaque), &st) != 0) return -1;
    return (int64_t)st.st_size;
}

static void path_close(void *opaque) { fclose((FILE *)opaque); }

/* Callbacks over a Python file object: each takes the interpreter lock for
 * its call. A failure is kept in r->pending and reported by reader_finish(). */

static void keep_pending(Reader *r) {
    if (r->pending == NULL) {
        r->pending = take_exception();
    } else {
        PyErr_Clear();
    }
}

/* A view of `size` bytes at the start of r->window, a bytearray the reader
 * owns: what a file object's readinto() gets. The object may keep the view
 * (or a slice of it) as long as it likes; it only ever holds that bytearray,
 * never the reader's own memory. */
static PyObject *window_view(Reader *r, size_t size) {
    if (r->window == NULL || (size_t)PyByteArray_GET_SIZE(r->window) < size) {
        /* A new one rather than a resize: a view the object kept pins the old one. */
        Py_CLEAR(r->window);
        r->window = PyByteArray_FromStringAndSize(NULL, (Py_ssize_t)size);
        if (r->window == NULL) return NULL;
    }
    PyObject *whole = PyMemoryView_FromObject(r->window);
    if (whole == NULL || (size_t)PyByteArray_GET_SIZE(r->window) == size) return whole;
    PyObject *part = PySequence_GetSlice(whole, 0, (Py_ssize_t)size);
    Py_DECREF(whole);
    return part;
}

static int64_t stream_read_locked(Reader *r, unsigned char *buffer, size_t size) {
    if (size > (size_t)PY_SSIZE_T_MAX) size = (size_t)PY_SSIZE_T_MAX;
    Py_ssize_t got = -1;
    if (r->use_readinto) {
        PyObject *view = window_view(r, size);
        if (view == NULL) return -1;
        /* (The reader is busy meanwhile, so nothing replaces r->window.) */
        PyObject *count = PyObject_CallMethod(r->stream, "readinto", "O", view);
        Py_DECREF(view);
        if (count == NULL) return -1;
        if (count == Py_None) {
            Py_DECREF(count);
            PyErr_SetString(PyExc_OSError, "the file object has no data ready (non-blocking)");
            return -1;
        }
        got = PyLong_AsSsize_t(count);
        Py_DECREF(count);
        if (got == -1 && PyErr_Occurred()) return -1;
        if (got >= 0 && (size_t)got <= size) memcpy(buffer, PyByteArray_AS_STRING(r->window), (size_t)got);
    } else {
        PyObject *data = PyObject_CallMethod(r->stream, "read", "n", (Py_ssize_t)size);
        if (data == NULL) return -1;
        Py_buffer view;
        if (data == Py_None || PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) {
            Py_DECREF(data);
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "the file object's read() must return bytes");
            return -1;
        }
        got = view.len;
        if ((size_t)got <= size) memcpy(buffer, view.buf, (size_t)got);
        PyBuffer_Release(&view);
        Py_DECREF(data);
    }
    if (got < 0 || (size_t)got > size) {
        PyErr_SetString(PyExc_OSError, "the file object read a wrong number of bytes");
        return -1;
    }
    return (int64_t)got;
}

static int64_t stream_read(void *opaque, unsigned char *buffer, size_t size) {
    Reader *r = (Reader *)opaque;
    PyGILState_STATE state = PyGILState_Ensure();
    int64_t got = -1;
    if (r->pending == NULL) {
        got = stream_read_locked(r, buffer, size);
        if (got < 0) keep_pending(r);
    }
    PyGILState_Release(state);
    return got;
}

static int stream_seek(void *opaque, uint64_t offset) {
    Reader *r = (Reader *)opaque;
    PyGILState_STATE state = PyGILState_Ensure();
    int result = -1;
    if (r->pending == NULL) {
        if (offset <= (uint64_t)(INT64_MAX - r->base)) {
            PyObject *at = PyObject_CallMethod(r->stream, "seek", "L", (long long)(r->base + (int64_t)offset));
            if (at != NULL) {
                Py_DECREF(at);
                result = 0;
            }
        } else {
            PyErr_SetString(PyExc_OSError, "seek past the largest file offset");
        }
        if (result != 0) keep_pending(r);
    }
    PyGILState_Release(state);
    return result;
}

static int64_t stream_size(void *opaque) { return ((Reader *)opaque)->size; }

/* Opens r->file by `open` (a call that needs no interpreter lock), then
 * checks the outcome. Returns the reader, or null with an exception. */
static PyObject *reader_opened(Reader *r, int result) {
    if (reader_finish(r, result) != 0) {
        Py_DECREF(r);
        return NULL;
    }
    return (PyObject *)r;
}

/* open_memory(buffer, log_level, max_simd) -> Reader */
static PyObject *native_open_memory(PyObject *module, PyObject *args) {
    (void)module;
    PyObject *arg;
    int log_level, max_simd;
    if (!PyArg_ParseTuple(args, "Oii:open_memory", &arg, &log_level, &max_simd)) return NULL;
    At3decSettings settings;
    reader_settings(&settings, log_level, max_simd);
    Reader *r = reader_new();
    if (r == NULL) return NULL;
    if (PyObject_GetBuffer(arg, &r->memory, PyBUF_SIMPLE) != 0) {
        Py_DECREF(r);
        return NULL;
    }
    r->has_memory = 1;
    r->busy = 1;
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_file_open_memory((const unsigned char *)r->memory.buf, (size_t)r->memory.len, &settings,
                                     &r->file);
    Py_END_ALLOW_THREADS
    return reader_opened(r, result);
}

/* open_path(path, log_level, max_simd) -> Reader: reads the file through a C stream, in pieces. */
static PyObject *native_open_path(PyObject *module, PyObject *args) {
    (void)module;
    PyObject *arg;
    int log_level, max_simd;
    if (!PyArg_ParseTuple(args, "Oii:open_path", &arg, &log_level, &max_simd)) return NULL;
    At3decSettings settings;
    reader_settings(&settings, log_level, max_simd);
    PyObject *encoded = NULL;
    if (!PyUnicode_FSConverter(arg, &encoded)) return NULL;
    FILE *f;
    int opened_errno = 0;
    Py_BEGIN_ALLOW_THREADS
    f = fopen(PyBytes_AS_STRING(encoded), "rbe");
    if (f == NULL) {
        opened_errno = errno;
    } else {
        struct stat st;
        if (fstat(fileno(f), &st) != 0) {
            opened_errno = errno;
        } else if (S_ISDIR(st.st_mode)) {
            opened_errno = EISDIR;
        } else if (!S_ISREG(st.st_mode)) {
            opened_errno = ESPIPE;
        }
        if (opened_errno != 0) fclose(f);
    }
    Py_END_ALLOW_THREADS
    Py_DECREF(encoded);
    if (opened_errno != 0) {
        errno = opened_errno;
        return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, arg);
    }
    Reader *r = reader_new();
    if (r == NULL) {
        fclose(f);
        return NULL;
    }
    static const At3decFileCallbacks callbacks = {path_read, path_seek, path_size, path_close};
    r->busy = 1;
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_file_open_callbacks(&callbacks, f, &settings, &r->file);
    Py_END_ALLOW_THREADS
    /* A failed open leaves the stream with us. */
    if (result != AT3DEC_OK) fclose(f);
    return reader_opened(r, result);
}

/* open_stream(file_object, base, size, log_level, max_simd) -> Reader: reads the coded
 * file that starts at byte `base` of a seekable binary file object and has
 * `size` bytes. */
static PyObject *native_open_stream(PyObject *module, PyObject *args) {
    (void)module;
    PyObject *stream;
    long long base, size;
    int log_level, max_simd;
    if (!PyArg_ParseTuple(args, "OLLii:open_stream", &stream, &base, &size, &log_level, &max_simd)) return NULL;
    At3decSettings settings;
    reader_settings(&settings, log_level, max_simd);
    if (base < 0 || size < 0) {
        PyErr_SetString(PyExc_ValueError, "the stream's offset and size must not be negative");
        return NULL;
    }
    Reader *r = reader_new();
    if (r == NULL) return NULL;
    Py_INCREF(stream);
    r->stream = stream;
    r->base = base;
    r->size = size;
    r->use_readinto = PyObject_HasAttrString(stream, "readinto");
    static const At3decFileCallbacks callbacks = {stream_read, stream_seek, stream_size, NULL};
    r->busy = 1;
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_file_open_callbacks(&callbacks, r, &settings, &r->file);
    Py_END_ALLOW_THREADS
    return reader_opened(r, result);
}

/* Whether a buffer's format names the one-byte-order type `code` of this machine. */
static int native_format(const char *format, char code) {
    if (format == NULL) return 0;
    if (format[0] == '@' || format[0] == '=') ++format;
#if PY_LITTLE_ENDIAN
    else if (format[0] == '<') ++format;
#else
    else if (format[0] == '>' || format[0] == '!') ++format;
#endif
    return format[0] == code && format[1] == '\0';
}

/* The position the File's caller sees: after a failed call, where that call
 * found it (the next read seeks back there first). */
static uint64_t reader_position(const Reader *r) {
    return r->rewind ? r->resume : at3dec_file_tell(r->file);
}

/* read_into(buffer, floats) -> frames read: fills a C-contiguous writable
 * buffer of int16 (floats false) or float32 samples, frames x channels. */
static PyObject *reader_read_into(Reader *r, PyObject *args) {
    PyObject *target;
    int floats;
    if (!PyArg_ParseTuple(args, "Op:read_into", &target, &floats)) return NULL;
    if (reader_check(r, 1) != 0) return NULL;
    Py_buffer out;
    if (PyObject_GetBuffer(target, &out, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) return NULL;
    const int channels = at3dec_file_channels(r->file);
    const Py_ssize_t item = floats ? (Py_ssize_t)sizeof(float) : (Py_ssize_t)sizeof(int16_t);
    if (out.itemsize != item || !native_format(out.format, floats ? 'f' : 'h') ||
        out.len % (item * channels) != 0) {
        PyBuffer_Release(&out);
        PyErr_Format(PyExc_ValueError, "the buffer must hold whole frames of %d %s values", channels,
                     floats ? "float32" : "int16");
        return NULL;
    }
    if (reader_claim(r, 1) != 0) {
        PyBuffer_Release(&out);
        return NULL;
    }
    const size_t frames = (size_t)(out.len / (item * channels));
    const uint64_t start = reader_position(r);
    const int rewind = r->rewind;
    size_t got = 0;
    int result = AT3DEC_OK;
    Py_BEGIN_ALLOW_THREADS
    if (rewind) result = at3dec_file_seek(r->file, start);
    if (result == AT3DEC_OK) {
        result = floats ? at3dec_file_read_float(r->file, (float *)out.buf, frames, &got)
                        : at3dec_file_read_s16(r->file, (int16_t *)out.buf, frames, &got);
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&out);
    /* A read that fails raises, so the frames it delivered before the failure
     * never reach the caller: the position stays where the call found it, and
     * the next read decodes them again rather than skip them. */
    r->rewind = result != AT3DEC_OK;
    r->resume = start;
    if (reader_finish(r, result) != 0) return NULL;
    return PyLong_FromSize_t(got);
}

static PyObject *reader_seek(Reader *r, PyObject *arg) {
    const unsigned long long frame = PyLong_AsUnsignedLongLong(arg);
    if (frame == (unsigned long long)-1 && PyErr_Occurred()) return NULL;
    if (reader_claim(r, 1) != 0) return NULL;
    const uint64_t before = reader_position(r);
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_file_seek(r->file, (uint64_t)frame);
    Py_END_ALLOW_THREADS
    if (result == AT3DEC_OK) {
        r->rewind = 0;
    } else if (result == AT3DEC_ERR_READ_FAILED) {
        /* The reader now stands at the end; the File stays where it was. */
        r->rewind = 1;
        r->resume = before;
    }
    if (reader_finish(r, result) != 0) return NULL;
    Py_RETURN_NONE;
}

static PyObject *reader_tell(Reader *r, PyObject *unused) {
    (void)unused;
    if (reader_check(r, 1) != 0) return NULL;
    return PyLong_FromUnsignedLongLong(reader_position(r));
}

static PyObject *reader_close(Reader *r, PyObject *unused) {
    (void)unused;
    if (reader_check(r, 0) != 0) return NULL;
    reader_release(r);
    Py_RETURN_NONE;
}

static PyObject *reader_facts_claimed(Reader *r);

/* facts() -> dict of what the reader knows about the stream. */
static PyObject *reader_facts(Reader *r, PyObject *unused) {
    (void)unused;
    /* Claimed: the functions below may log, and a log handler must not re-enter. */
    if (reader_claim(r, 1) != 0) return NULL;
    PyObject *facts = reader_facts_claimed(r);
    r->busy = 0;
    return facts;
}

static PyObject *reader_facts_claimed(Reader *r) {
    const At3decFile *f = r->file;
    PyObject *stated;
    uint64_t stated_frames = 0;
    if (at3dec_file_stated_frames(f, &stated_frames)) {
        stated = PyLong_FromUnsignedLongLong(stated_frames);
        if (stated == NULL) return NULL;
    } else {
        Py_INCREF(Py_None);
        stated = Py_None;
    }
    PyObject *offset;
    uint64_t start_offset = 0;
    if (at3dec_file_start_offset(f, &start_offset)) {
        offset = PyLong_FromUnsignedLongLong(start_offset);
        if (offset == NULL) {
            Py_DECREF(stated);
            return NULL;
        }
    } else {
        Py_INCREF(Py_None);
        offset = Py_None;
    }
    const int loop_count = at3dec_file_loop_count(f);
    PyObject *loops = PyList_New(0);
    if (loops == NULL) {
        Py_DECREF(stated);
        Py_DECREF(offset);
        return NULL;
    }
    for (int i = 0; i < loop_count; ++i) {
        uint64_t start = 0, end = 0;
        const int result = at3dec_file_loop(f, i, &start, &end);
        if (result != AT3DEC_OK) {
            Py_DECREF(stated);
            Py_DECREF(offset);
            Py_DECREF(loops);
            return raise_error(result, NULL);
        }
        PyObject *loop = Py_BuildValue("(KK)", (unsigned long long)start, (unsigned long long)end);
        if (loop == NULL || PyList_Append(loops, loop) != 0) {
            Py_XDECREF(loop);
            Py_DECREF(stated);
            Py_DECREF(offset);
            Py_DECREF(loops);
            return NULL;
        }
        Py_DECREF(loop);
    }
    return Py_BuildValue("{s:i,s:i,s:k,s:K,s:i,s:k,s:K,s:K,s:N,s:N,s:N}",
                         "format", at3dec_file_format(f),
                         "channels", at3dec_file_channels(f),
                         "sample_rate", (unsigned long)at3dec_file_sample_rate(f),
                         "frames", (unsigned long long)at3dec_file_frames(f),
                         "block_size", at3dec_file_block_size(f),
                         "bitrate", (unsigned long)at3dec_file_bitrate(f),
                         "block_count", (unsigned long long)at3dec_file_block_count(f),
                         "damaged_blocks", (unsigned long long)at3dec_file_damaged_blocks(f),
                         "stated_frames", stated,
                         "start_offset", offset,
                         "loops", loops);
}

/* set_render(trim, loop_mode, loop_count, fade_delay, fade_seconds): sets the
 * reader's render mode (the loop played is the file's first) and moves to
 * rendered frame 0. */
static PyObject *reader_set_render(Reader *r, PyObject *args) {
    At3decRender render;
    at3dec_default_render(&render);
    if (!PyArg_ParseTuple(args, "iiidd:set_render", &render.trim, &render.loop_mode, &render.loop_count,
                          &render.fade_delay, &render.fade_seconds))
        return NULL;
    if (reader_claim(r, 1) != 0) return NULL;
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_file_set_render(r->file, &render);
    Py_END_ALLOW_THREADS
    if (result == AT3DEC_OK) {
        r->rewind = 0;
    } else if (result == AT3DEC_ERR_READ_FAILED) {
        /* The mode is set but frame 0 was not reached: the next read goes there first. */
        r->rewind = 1;
        r->resume = 0;
    }
    if (reader_finish(r, result) != 0) return NULL;
    Py_RETURN_NONE;
}

/* frames() -> the frames a read from frame 0 yields, under the render mode. */
static PyObject *reader_frames(Reader *r, PyObject *unused) {
    (void)unused;
    if (reader_check(r, 1) != 0) return NULL;
    return PyLong_FromUnsignedLongLong(at3dec_file_frames(r->file));
}

/* render_loop() -> (first, last) of the loop the render plays, in rendered
 * frames, or None. */
static PyObject *reader_render_loop(Reader *r, PyObject *unused) {
    (void)unused;
    if (reader_check(r, 1) != 0) return NULL;
    uint64_t start = 0, end = 0;
    if (!at3dec_file_render_loop(r->file, &start, &end)) Py_RETURN_NONE;
    return Py_BuildValue("(KK)", (unsigned long long)start, (unsigned long long)end);
}

/* Where write_wav's bytes go: a Python callable, called with the lock held. */
typedef struct {
    Reader *reader;
    PyObject *sink;
} WavSink;

static int wav_sink_write(void *opaque, const unsigned char *bytes, size_t size) {
    WavSink *s = (WavSink *)opaque;
    if (size > (size_t)PY_SSIZE_T_MAX) return 1;
    PyGILState_STATE state = PyGILState_Ensure();
    int failed = 1;
    if (s->reader->pending == NULL) {
        PyObject *piece = PyBytes_FromStringAndSize((const char *)bytes, (Py_ssize_t)size);
        PyObject *result = piece == NULL ? NULL : PyObject_CallFunctionObjArgs(s->sink, piece, NULL);
        Py_XDECREF(piece);
        if (result != NULL) {
            Py_DECREF(result);
            failed = 0;
        } else {
            keep_pending(s->reader);
        }
    }
    PyGILState_Release(state);
    return failed;
}

/* write_wav(sink, floats, write_loops): the reader's whole output, from
 * rendered frame 0, as a WAV file whose bytes go to sink(bytes), in order.
 * What sink raises is raised as it is. */
static PyObject *reader_write_wav(Reader *r, PyObject *args) {
    PyObject *sink;
    int floats, write_loops;
    if (!PyArg_ParseTuple(args, "Opp:write_wav", &sink, &floats, &write_loops)) return NULL;
    if (!PyCallable_Check(sink)) {
        PyErr_SetString(PyExc_TypeError, "the sink must be callable");
        return NULL;
    }
    if (reader_claim(r, 1) != 0) return NULL;
    At3decWavOptions options;
    at3dec_default_wav_options(&options);
    options.sample_format = floats ? AT3DEC_WAV_FLOAT : AT3DEC_WAV_S16;
    options.write_loops = write_loops;
    WavSink target = {r, sink};
    int result;
    Py_BEGIN_ALLOW_THREADS
    result = at3dec_file_write_wav(r->file, &options, wav_sink_write, &target);
    Py_END_ALLOW_THREADS
    /* The reader stands at its end now (or wherever a failure left it). */
    r->rewind = 0;
    if (result == AT3DEC_ERR_WRITE_FAILED && r->pending != NULL) {
        /* The sink's own exception (a full disk, a closed file) says more than ours. */
        r->busy = 0;
        restore_exception(r->pending);
        r->pending = NULL;
        return NULL;
    }
    if (reader_finish(r, result) != 0) return NULL;
    Py_RETURN_NONE;
}

static PyObject *reader_get_closed(Reader *r, void *unused) {
    (void)unused;
    return PyBool_FromLong(r->file == NULL);
}

static PyMethodDef reader_methods[] = {
    {"read_into", (PyCFunction)reader_read_into, METH_VARARGS,
     "read_into(buffer, floats) -> frames read into a C-contiguous int16 or float32 buffer"},
    {"seek", (PyCFunction)reader_seek, METH_O, "seek(frame): moves to a frame, 0 .. frames"},
    {"tell", (PyCFunction)reader_tell, METH_NOARGS, "tell() -> the current frame"},
    {"close", (PyCFunction)reader_close, METH_NOARGS, "close(): releases the reader; safe to repeat"},
    {"facts", (PyCFunction)reader_facts, METH_NOARGS, "facts() -> dict of the stream's facts"},
    {"set_render", (PyCFunction)reader_set_render, METH_VARARGS,
     "set_render(trim, loop_mode, loop_count, fade_delay, fade_seconds): sets the render mode, moves to frame 0"},
    {"frames", (PyCFunction)reader_frames, METH_NOARGS, "frames() -> the rendered length in frames"},
    {"render_loop", (PyCFunction)reader_render_loop, METH_NOARGS,
     "render_loop() -> (first, last) of the loop the render plays, in rendered frames, or None"},
    {"write_wav", (PyCFunction)reader_write_wav, METH_VARARGS,
     "write_wav(sink, floats, write_loops): the whole rendered output as a WAV file, to sink(bytes)"},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef reader_getset[] = {
    {"closed", (getter)reader_get_closed, NULL, "True once closed", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject ReaderType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "at3dec._native.Reader",
    .tp_doc = "An open at3dec file reader (made by open_memory, open_path or open_stream).",
    .tp_basicsize = sizeof(Reader),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_dealloc = (destructor)reader_dealloc,
    .tp_traverse = (traverseproc)reader_traverse,
    .tp_clear = (inquiry)reader_clear,
    .tp_methods = reader_methods,
    .tp_getset = reader_getset,
};

/* ---------------------------------------------------------------- module */

static PyMethodDef native_methods[] = {
    {"_set_error_class", native_set_error_class, METH_O, "Sets the class raised for the library's errors."},
    {"version", native_version, METH_NOARGS, "The linked library's version, \"MAJOR.MINOR.PATCH\"."},
    {"version_number", native_version_number, METH_NOARGS, "The linked library's version as one number."},
    {"supports", native_supports, METH_O, "supports(format_tag) -> whether this build decodes it"},
    {"simd_level", native_simd_level, METH_O,
     "simd_level(max_simd) -> the instruction set (AT3DEC_SIMD_*) readers opened with that cap use"},
    {"strerror", native_strerror, METH_O, "strerror(code) -> the library's text for an error code"},
    {"decode_wave", native_decode_wave, METH_VARARGS,
     "decode_wave(buffer, log_level=0, max_simd=0) -> the program's output bytes"},
    {"_set_log_function", native_set_log_function, METH_O,
     "Sets the function that takes the library's messages, (level, line), or None."},
    {"open_memory", native_open_memory, METH_VARARGS,
     "open_memory(buffer, log_level, max_simd) -> Reader over a whole file in memory"},
    {"open_path", native_open_path, METH_VARARGS,
     "open_path(path, log_level, max_simd) -> Reader over a regular file"},
    {"open_stream", native_open_stream, METH_VARARGS,
     "open_stream(file_object, base, size, log_level, max_simd) -> Reader over a seekable binary file object"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef native_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "at3dec._native",
    .m_doc = "The at3dec C library's public API, as the at3dec package uses it.",
    .m_size = -1,
    .m_methods = native_methods,
};

PyMODINIT_FUNC PyInit__native(void) {
    if (PyType_Ready(&ReaderType) != 0) return NULL;
    PyObject *module = PyModule_Create(&native_module);
    if (module == NULL) return NULL;
    if (PyModule_AddIntConstant(module, "FORMAT_ATRAC3", AT3DEC_FORMAT_ATRAC3) != 0 ||
        PyModule_AddIntConstant(module, "FORMAT_ATRAC3P", AT3DEC_FORMAT_ATRAC3P) != 0 ||
        PyModule_AddIntConstant(module, "MAX_SAMPLES_PER_BLOCK", AT3DEC_MAX_SAMPLES_PER_BLOCK) != 0 ||
        PyModule_AddIntConstant(module, "LOOP_NONE", AT3DEC_LOOP_NONE) != 0 ||
        PyModule_AddIntConstant(module, "LOOP_RENDER", AT3DEC_LOOP_RENDER) != 0) {
        Py_DECREF(module);
        return NULL;
    }
    Py_INCREF(&ReaderType);
    if (PyModule_AddObject(module, "Reader", (PyObject *)&ReaderType) != 0) {
        Py_DECREF(&ReaderType);
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
