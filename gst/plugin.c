/* SPDX-License-Identifier: BSD-2-Clause */
/* The plugin: the quarveldec element, ranked above the other Layer II
 * decoders so that decodebin and playbin choose it, and below
 * mpegaudioparse so that the parser still goes first. */
#include <gst/gst.h>

#include "quarveldec.h"

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "quarveldec", GST_RANK_PRIMARY + 1, QUARVEL_TYPE_DEC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quarvel, "MPEG audio Layer II decoding with QUARVEL",
                  plugin_init, QUARVEL_PLUGIN_VERSION, "BSD", "quarvel", "https://quarvel.example.org/")
