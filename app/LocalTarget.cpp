// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/LocalTarget.h"

#include <QCoreApplication>

#include <cstring>
#include <exception>

// The settings path is copied into a function that always returns it, which is the form the model
// takes for its settings file.
TLocalTarget::TLocalTarget(TKelvaroModel::MixerFactory mixer, const QString& settingsFile)
    : FModel(std::move(mixer), [settingsFile] { return settingsFile; })
{
}

TLocalTarget::~TLocalTarget() = default;

// Opens the mixer at most once: FOpened is set before the open, so a mixer that answered "none" is
// not tried again, and every later call gets the same result. The error pointer must be valid,
// because it is written whenever no mixer answers.
TKelvaroModel* TLocalTarget::mixed(QString* error)
{
    if (!FOpened) {
        FOpened = true;
        // Without a sound server or card every write is taken and dropped.
        FMixer = std::strcmp(FModel.open(), "none") != 0;
    }
    if (!FMixer)
        *error = QCoreApplication::translate("TCommand", "no sound server or sound card answers");
    return FMixer ? &FModel : nullptr;
}

bool TLocalTarget::volume(uint16_t& level, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        level = model->volume();
    // The pointer converts to bool, so each getter and setter reports true exactly when the mixer
    // answered.
    return model;
}

bool TLocalTarget::muted(bool& muted, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        muted = model->muted();
    return model;
}

// Fails in two ways: with no mixer (the error comes from mixed()), or when the mixer has no
// decibel figure, and then db is left unchanged.
bool TLocalTarget::volumeDb(double& db, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (!model)
        return false;
    const std::optional<double> figure = model->volumeDb();
    if (!figure)
        *error = QStringLiteral("the mixer gives no decibel figure for its volume");
    else
        db = *figure;
    return figure.has_value();
}

bool TLocalTarget::currentProfile(QString& name, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        name = model->currentProfile();
    return model;
}

// Never calls mixed(), so listing the profiles opens no mixer and cannot fail; the error argument
// is unused.
bool TLocalTarget::profiles(QList<TProfileStore::Entry>& list, QString*)
{
    list = FModel.profiles();
    return true;
}

bool TLocalTarget::setVolume(uint16_t level, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        model->setVolume(level, TKelvaroModel::Origin::Outside);
    return model;
}

bool TLocalTarget::setMuted(bool muted, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        model->setMuted(muted, TKelvaroModel::Origin::Outside);
    return model;
}

bool TLocalTarget::recallProfile(const QString& name, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (!model)
        return false;
    // An unknown name is turned away here with its own message, before the model is asked to
    // recall it.
    if (FModel.findProfile(name).isEmpty()) {
        *error = QCoreApplication::translate("TCommand", "no profile named \"%1\"").arg(name);
        return false;
    }
    // A refused recall (no level) or a file that cannot be read changes nothing.
    try {
        // Any std::exception from the recall becomes the returned error text.
        model->recallProfile(name, TKelvaroModel::Origin::Outside);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool TLocalTarget::saveProfile(const QString& name, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (!model)
        return false;
    // The window's rules and messages: a refused name (EProfileNameError) or a file that
    // cannot be written (ESettingsWriteError) writes nothing.
    try {
        model->saveProfile(name, TKelvaroModel::Origin::Outside);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Reports only the name of the model's current output.
bool TLocalTarget::currentOutput(QString& name, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        name = model->output().name;
    return model;
}

bool TLocalTarget::outputs(QList<TOutputStore::Entry>& list, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (model)
        list = model->outputs();
    return model;
}

// An empty limit stands for none. Whatever the model throws is returned as the error text, and the
// result is false.
bool TLocalTarget::setLimit(const QString& output, std::optional<uint16_t> limit, QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (!model)
        return false;
    try {
        model->setLimit(output, limit, TKelvaroModel::Origin::Outside);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Built like setLimit(): an empty level clears the safe level, and an exception becomes the error
// text.
bool TLocalTarget::setSafeLevel(const QString& output, std::optional<uint16_t> level,
                                QString* error)
{
    TKelvaroModel* model = mixed(error);
    if (!model)
        return false;
    try {
        model->setSafeLevel(output, level, TKelvaroModel::Origin::Outside);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}
