/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * gst_pipeline: the quarveldec element in a GStreamer pipeline built by an
 * application, from a file through mpegaudioparse to a WAV file:
 *
 *     filesrc ! mpegaudioparse ! quarveldec ! audio/x-raw,format=S16LE ! wavenc ! filesink
 *
 *     gst_pipeline IN.mp2 OUT.wav [PROPERTIES]   e.g. "rate=half output=mono"
 *
 * The element offers S16LE, S24LE, S32LE and F32LE and takes the first that
 * downstream lists; wavenc lists S32LE first, so the caps filter asks for
 * the 16-bit samples a WAV file from quarvel decode holds.
 *
 * The element's "quarvel-counters" messages (frames decoded and concealed,
 * bytes skipped) are printed as they come. The element's plugin is found
 * as any other (GST_PLUGIN_PATH for a build tree).
 */
#include <gst/gst.h>
#include <stdio.h>

/* Prints the element's counters; true once the pipeline is done. (The
 * message types are bits of a mask, so no switch over all of them.) */
static gboolean handle(GstMessage* message, int* failed) {
    const GstStructure* s = gst_message_get_structure(message);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && s != NULL &&
        gst_structure_has_name(s, "quarvel-counters")) {
        guint64 decoded = 0, concealed = 0, skipped = 0;
        gst_structure_get_uint64(s, "frames-decoded", &decoded);
        gst_structure_get_uint64(s, "frames-concealed", &concealed);
        gst_structure_get_uint64(s, "bytes-skipped", &skipped);
        printf("quarvel-counters: %" G_GUINT64_FORMAT " frames decoded, %" G_GUINT64_FORMAT
               " concealed, %" G_GUINT64_FORMAT " bytes skipped\n",
               decoded, concealed, skipped);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = NULL;
        gchar* debug = NULL;
        gst_message_parse_error(message, &error, &debug);
        fprintf(stderr, "gst_pipeline: %s: %s\n", GST_OBJECT_NAME(message->src), error->message);
        g_clear_error(&error);
        g_free(debug);
        *failed = 1;
        return TRUE;
    }
    return GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: gst_pipeline IN.mp2 OUT.wav [PROPERTIES]\n");
        return 2;
    }
    gchar* description = g_strdup_printf(
        "filesrc name=source ! mpegaudioparse ! quarveldec name=decoder %s ! audio/x-raw,format=S16LE ! wavenc ! "
        "filesink name=sink",
        argc == 4 ? argv[3] : "");
    GError* error = NULL;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == NULL || error != NULL) {
        /* Most often: no quarveldec where GStreamer looks for plugins. */
        fprintf(stderr, "gst_pipeline: %s\n", error != NULL ? error->message : "no pipeline");
        g_clear_error(&error);
        return 1;
    }
    /* Locations set as properties need no quoting in the description. */
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(source, "location", argv[1], NULL);
    g_object_set(sink, "location", argv[2], NULL);
    gst_object_unref(source);
    gst_object_unref(sink);

    /* A pipeline that cannot start says why on its bus, as one that fails
     * later does. */
    const gboolean started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    GstBus* bus = gst_element_get_bus(pipeline);
    int failed = 0;
    for (gboolean done = FALSE; !done;) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus, started ? GST_CLOCK_TIME_NONE : 0,
                                                         GST_MESSAGE_ELEMENT | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
        if (message == NULL) {
            fprintf(stderr, "gst_pipeline: the pipeline did not start\n");
            failed = 1;
            break;
        }
        done = handle(message, &failed);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return failed;
}
