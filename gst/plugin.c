/* SPDX-License-Identifier: BSD-2-Clause */
/* The plugin: the quarveldec element, ranked marginal as the other Layer II
 * decoders are, so that installing it changes no application's choice. A
 * user who wants it chosen raises its rank (GST_PLUGIN_FEATURE_RANK=
 * quarveldec:PRIMARY); among equal ranks decodebin takes the first by name. */
#include <gst/gst.h>

#include "quarveldec.h"

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "quarveldec", GST_RANK_MARGINAL, QUARVEL_TYPE_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quarvel, "MPEG audio Layer II decoding with QUARVEL",
                  plugin_init, QUARVEL_PLUGIN_VERSION, "BSD", QUARVEL_PLUGIN_PACKAGE, QUARVEL_PLUGIN_ORIGIN)
