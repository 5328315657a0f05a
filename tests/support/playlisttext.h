// A playlist tree as text the tests compare: "folder[index]: file[index], ..."
// per folder node, each node with its entry index.
#pragma once

#include "playlist/playlistmodel.h"

#include <QAbstractItemModel>
#include <QStringList>

inline QStringList playlistText(const QAbstractItemModel& model)
{
    using vimbo::PlaylistModel;
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex folder = model.index(i, 0);
        QStringList files;
        for (int j = 0; j < model.rowCount(folder); ++j) {
            const QModelIndex file = model.index(j, 0, folder);
            files
                << QString("%1[%2]").arg(file.data().toString()).arg(PlaylistModel::IndexOf(file));
        }
        out << QString("%1[%2]: %3")
                   .arg(folder.data().toString())
                   .arg(PlaylistModel::IndexOf(folder))
                   .arg(files.join(", "));
    }
    return out;
}
